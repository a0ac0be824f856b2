#pragma once

#include "SmtpClient.h"

#include <QList>

namespace email_kit_impl {

class SmtpMailSender;
class SmtpSocket;

// Feeds the queue to one mail sender at a time whenever the session is ready, puts a mail back
// when the connection drops under it, fails the whole queue when the connection fails for good,
// and keeps what is left in the backup file of its session name when it dies.
class SmtpClientImpl : public SmtpClient {
    Q_OBJECT

public:
    SmtpClientImpl(const SmtpClientConfig& config, const QString& session, QObject* parent);
    ~SmtpClientImpl() override;

    const SmtpClientConfig& config() const override { return m_config; }
    const QString& session() const override { return m_session; }
    bool send(const MailMessage& message, const QString& mailTag) override;

    // The file the queue of a session name is kept in.
    static QString backupFilePath(const QString& session);
    static void writeBackup(const QString& session, const QList<MailQueueItem>& queue);
    // Empty on every failure; the file is removed once read.
    static QList<MailQueueItem> restoreBackup(const QString& session);
    // The backup file's bytes; false, with nothing in queue, for bytes it cannot read.
    static bool parseBackup(const QByteArray& bytes, QList<MailQueueItem>* queue);
    static QByteArray serializeBackup(const QList<MailQueueItem>& queue);

private:
    void trySendNext();
    void onMailSenderStateChanged();
    void onSocketStateChanged();
    void discardSender();

    SmtpClientConfig m_config;
    QString m_session;
    QList<MailQueueItem> m_queue;
    MailQueueItem m_currentItem;
    SmtpSocket* m_socket = nullptr;
    SmtpMailSender* m_sender = nullptr;
    // The session's last transaction failed: the next one starts with RSET.
    bool m_needsReset = false;
};

} // namespace email_kit_impl

#pragma once

#include "EventLoopWait.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QTcpServer;
class QTcpSocket;
struct TestCertificateAuthority;

// aiosmtpd on 127.0.0.1, run by the distribution's Python: STARTTLS required (or TLS from the
// first byte), AUTH required, one account. Started at construction, stopped when destroyed.
class TestSmtpServer {
public:
    enum Mode { StartTls, Smtps };

    TestSmtpServer(Mode mode, const TestCertificateAuthority& authority, const QString& user, const QString& password);
    ~TestSmtpServer();
    TestSmtpServer(const TestSmtpServer&) = delete;
    TestSmtpServer& operator=(const TestSmtpServer&) = delete;

    // Waits for the server to listen, the first time; 0 when it did not start.
    quint16 port() const;

    struct Mail {
        QString mailFrom;
        QStringList rcptTos;
        QByteArray content;
    };
    // The mails accepted so far, in order.
    QList<Mail> mails() const;
    // Runs the event loop until that many mails have arrived; false on time-out.
    bool waitForMails(int count, int timeoutMs = kGenerousWaitMs) const;

private:
    QString m_dir;
    std::unique_ptr<QProcess> m_process;
    mutable quint16 m_port = 0;
    mutable bool m_hasFailed = false;
};

// An SMTP server on 127.0.0.1 in this process that answers from a script, for the replies a
// real server will not give. Plain text only. It records every command line and DATA content
// per connection.
class ScriptedSmtpPeer : public QObject {
    Q_OBJECT

public:
    // The bytes to answer a command line (without its CR LF) of connection number `connection`
    // (0 first); the DATA content comes as one "<content>" line with the bytes in
    // `content`. kNoAnswer stays silent, kDrop closes the connection.
    using Replier = std::function<QByteArray(const QByteArray& command, int connection)>;
    static const QByteArray kNoAnswer;
    static const QByteArray kDrop;

    // The standard answers: a greeting, EHLO with AUTH PLAIN LOGIN, 235, 250, 354, 250, 221.
    static QByteArray standardReply(const QByteArray& command);

    explicit ScriptedSmtpPeer(Replier replier = {}, QByteArray greeting = "220 peer.test ESMTP\r\n");
    ~ScriptedSmtpPeer() override;

    quint16 port() const;
    int connectionCount() const { return int(m_transcripts.size()); }
    // The command lines of one connection, with "<content>" for each DATA content.
    QList<QByteArray> transcript(int connection) const { return m_transcripts.value(connection); }
    QList<QByteArray> contents() const { return m_contents; }
    // Whether the client closed this connection.
    bool isClosed(int connection) const;

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket* socket, int connection);

    QTcpServer* m_server = nullptr;
    Replier m_replier;
    QByteArray m_greeting;
    QList<QList<QByteArray>> m_transcripts;
    QList<QByteArray> m_contents;
    QList<QTcpSocket*> m_sockets;
    QList<bool> m_inData;
    QList<QByteArray> m_buffers;
    QList<bool> m_closed;
};

#pragma once

#include "MailMessage.h"
#include "SmtpClientConfig.h"
#include "SmtpClientError.h"

#include <QObject>

// Sends mails through one SMTP server, one after the other on one kept-open session. Lives on
// the thread that made it and needs its event loop; nothing blocks.
class SmtpClient : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Starts connecting on the next turn of the event loop and keeps the session open, reconnecting
    // after connection failures, until destroyed. A non-empty session name names the file that
    // mails still queued at destruction are kept in, and that the next client of that name sends
    // first; an empty one keeps nothing.
    static SmtpClient* create(const SmtpClientConfig& config, const QString& session, QObject* parent);

    virtual const SmtpClientConfig& config() const = 0;
    virtual const QString& session() const = 0;
    // Queues the mail; false, with nothing queued, for a null mail, a null configuration, a mail
    // without recipients, or one whose addresses or names could break the SMTP dialogue or its
    // header lines.
    virtual bool send(const MailMessage& message, const QString& mailTag) = 0;

signals:
    // Once per queued mail that reaches an end. A receiver may schedule the client's deletion,
    // never delete it at once.
    void mailMessageSendingFinished(QString mailTag, SmtpClientError error);
};

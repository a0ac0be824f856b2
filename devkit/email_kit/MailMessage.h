#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

struct MailAddress {
    MailAddress() = default;
    MailAddress(const QString& bareAddress, const QString& displayName)
        : isNull(false)
        , address(bareAddress)
        , name(displayName)
    {
    }

    bool isNull = true;
    // What goes between the angle brackets.
    QString address;
    // The display name.
    QString name;
};

struct MailAttachment {
    MailAttachment() = default;
    // Null when the data or the file name is empty; an empty content type is taken as
    // "application/octet-stream".
    MailAttachment(const QByteArray& content, const QString& name, const QString& type);

    bool isNull = true;
    QString contentType;
    QString fileName;
    QByteArray data;
};

struct MailMessage {
    enum BodyType : int {
        Plain = 0,
        Html = 1,
    };

    MailMessage() = default;
    MailMessage(const MailAddress& sender, const QList<MailAddress>& to, const QString& subjectText,
        const QString& bodyText, int type)
        : isNull(false)
        , from(sender)
        , recipients(to)
        , subject(subjectText)
        , body(bodyText)
        , bodyType(type)
    {
    }

    // Null ones too; composing skips them.
    void addAttachment(const MailAttachment& attachment) { attachments.append(attachment); }

    bool isNull = true;
    MailAddress from;
    QList<MailAddress> recipients;
    QString subject;
    QString body;
    // Html gives text/html, every other value text/plain.
    int bodyType = Plain;
    QList<MailAttachment> attachments;
};

// One mail of a client's queue with the tag its result is reported under.
struct MailQueueItem {
    MailQueueItem() = default;
    MailQueueItem(const MailMessage& message, const QString& tag)
        : isNull(false)
        , mailMessage(message)
        , mailTag(tag)
    {
    }

    bool isNull = true;
    MailMessage mailMessage;
    QString mailTag;
};

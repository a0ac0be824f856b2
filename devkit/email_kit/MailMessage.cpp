/*
 * Builds an attachment, which stays null with all its fields empty unless content and name are
 * both given.
 */
#include "MailMessage.h"

MailAttachment::MailAttachment(const QByteArray& content, const QString& name, const QString& type)
{
    if (content.isEmpty() || name.isEmpty()) {
        return;
    }
    isNull = false;
    data = content;
    fileName = name;
    contentType = type.isEmpty() ? QStringLiteral("application/octet-stream") : type;
}

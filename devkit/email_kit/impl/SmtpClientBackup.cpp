// The file a client keeps its unsent mails in between its death and the next client of its
// session name.
#include "ArgList.h"
#include "SmtpClientImpl.h"

#include <QDebug>
#include <QFile>

namespace email_kit_impl {

namespace smtp_client_backup {

// Sender address, sender name, recipients, subject, body, body type and attachments, in this
// order. serializeBackup() and readMail() must agree on it; a mail with any other count is
// refused.
constexpr int kMailItemCount = 7;

// Reads what addressList() writes, the address before the name. On failure the target is left as
// it was.
bool readAddress(const ArgList& list, MailAddress* address)
{
    QString text;
    QString name;
    if (list.count() != 2 || !list.getString(0, &text) || !list.getString(1, &name)) {
        return false;
    }
    *address = MailAddress(text, name);
    return true;
}

// Fills the message from one entry of the outer list. After a failure among the attachments the
// message is already partly filled, so a caller must not use it when the answer is false.
bool readMail(const ArgList& mail, MailMessage* message)
{
    QString fromAddress;
    QString fromName;
    ArgList recipientLists;
    QString subject;
    QString body;
    qint8 bodyType = 0;
    ArgList attachmentLists;
    if (mail.count() != kMailItemCount || !mail.getString(0, &fromAddress) || !mail.getString(1, &fromName)
        || !mail.getArgList(2, &recipientLists) || !mail.getString(3, &subject) || !mail.getString(4, &body)
        || !mail.getInt8(5, &bodyType) || !mail.getArgList(6, &attachmentLists)) {
        return false;
    }
    // The recipients are gathered first because the message takes them at construction, while
    // attachments are added to the finished message one by one.
    QList<MailAddress> recipients;
    for (qint64 i = 0; i < recipientLists.count(); ++i) {
        ArgList entry;
        MailAddress recipient;
        if (!recipientLists.getArgList(i, &entry) || !readAddress(entry, &recipient)) {
            return false;
        }
        recipients.append(recipient);
    }
    *message = MailMessage(MailAddress(fromAddress, fromName), recipients, subject, body, bodyType);
    for (qint64 i = 0; i < attachmentLists.count(); ++i) {
        ArgList entry;
        QString contentType;
        QString fileName;
        QByteArray data;
        // An attachment is stored as content type, file name and data, but MailAttachment takes
        // them in the order data, file name, content type.
        if (!attachmentLists.getArgList(i, &entry) || entry.count() != 3 || !entry.getString(0, &contentType)
            || !entry.getString(1, &fileName) || !entry.getByteArray(2, &data)) {
            return false;
        }
        message->addAttachment(MailAttachment(data, fileName, contentType));
    }
    return true;
}

ArgList addressList(const MailAddress& address)
{
    ArgList list;
    list.appendString(address.address);
    list.appendString(address.name);
    return list;
}

} // namespace smtp_client_backup

using namespace smtp_client_backup;

// The name "news" gives "news.mail.backup". A session name without a directory puts the file in
// the process's working directory.
QString SmtpClientImpl::backupFilePath(const QString& session)
{
    return session + QStringLiteral(".mail.backup");
}

// Writes one nested list per mail, in queue order, so that the next client sends them in the same
// order. The mail tag is not written.
QByteArray SmtpClientImpl::serializeBackup(const QList<MailQueueItem>& queue)
{
    ArgList outer;
    for (const MailQueueItem& item : queue) {
        const MailMessage& message = item.mailMessage;
        ArgList mail;
        mail.appendString(message.from.address);
        mail.appendString(message.from.name);
        ArgList recipients;
        for (const MailAddress& recipient : message.recipients) {
            recipients.appendArgList(addressList(recipient));
        }
        mail.appendArgList(recipients);
        mail.appendString(message.subject);
        mail.appendString(message.body);
        // The body type is stored in one byte, which readMail() reads back with getInt8(); its
        // values have to fit into -128 to 127.
        mail.appendInt8(qint8(message.bodyType));
        ArgList attachments;
        for (const MailAttachment& attachment : message.attachments) {
            ArgList entry;
            entry.appendString(attachment.contentType);
            entry.appendString(attachment.fileName);
            entry.appendByteArray(attachment.data);
            attachments.appendArgList(entry);
        }
        mail.appendArgList(attachments);
        outer.appendArgList(mail);
    }
    return outer.toByteArray();
}

// All or nothing: one unreadable mail refuses the whole file. The mails are gathered in a local
// list and handed over only after the last one was read, so a failure leaves the queue empty and
// not half filled.
bool SmtpClientImpl::parseBackup(const QByteArray& bytes, QList<MailQueueItem>* queue)
{
    queue->clear();
    ArgList outer;
    if (!ArgList::fromByteArray(bytes, &outer)) {
        return false;
    }
    QList<MailQueueItem> read;
    for (qint64 i = 0; i < outer.count(); ++i) {
        ArgList mail;
        MailMessage message;
        if (!outer.getArgList(i, &mail) || !readMail(mail, &message)) {
            return false;
        }
        // Tags are not in the file, so the end of a restored mail is announced with an empty tag.
        read.append(MailQueueItem(message, QString()));
    }
    *queue = read;
    return true;
}

// Does nothing for an empty queue, and so leaves an existing file of that name in place.
void SmtpClientImpl::writeBackup(const QString& session, const QList<MailQueueItem>& queue)
{
    if (session.isEmpty() || queue.isEmpty()) {
        return;
    }
    const QString path = backupFilePath(session);
    // An older file is replaced, not extended; its mails are not merged into the new one.
    if (QFile::exists(path) && !QFile::remove(path)) {
        qCritical().noquote() << "Failed to remove SMTP backup:" << path;
        return;
    }
    QFile file(path);
    // NewOnly makes the opening fail if a file of that name has appeared since the removal,
    // instead of overwriting it.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        qCritical().noquote() << "Failed to create SMTP backup file:" << path;
        return;
    }
    qInfo().noquote() << "Backupping" << queue.size() << "messages for session:" << session;
    file.write(serializeBackup(queue));
    file.close();
}

// Reads, parses and removes the file, in this order. Bytes that cannot be parsed stay on disk,
// where a later writeBackup() with mails to keep replaces them.
QList<MailQueueItem> SmtpClientImpl::restoreBackup(const QString& session)
{
    if (session.isEmpty()) {
        return {};
    }
    const QString path = backupFilePath(session);
    if (!QFile::exists(path)) {
        return {};
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCritical().noquote() << "Failed to open SMTP backup file:" << path;
        return {};
    }
    const QByteArray bytes = file.readAll();
    file.close();
    QList<MailQueueItem> queue;
    if (!parseBackup(bytes, &queue)) {
        qCritical() << "Failed to parse serialized SMTP backup:" << bytes;
        return {};
    }
    // The mails are handed out only once the file is gone, so they are never both in a client's
    // queue and on disk for the next one.
    if (!QFile::remove(path)) {
        // Sent now and again by the next client would be twice.
        qCritical().noquote() << "Failed to remove SMTP backup:" << path;
        return {};
    }
    qInfo().noquote() << "Restored" << queue.size() << "messages from previous session:" << session;
    return queue;
}

} // namespace email_kit_impl

/*
 * Turns a MailMessage into the text sent after the SMTP DATA command. composeMailContent writes
 * the headers first, then the text part, then the attachments, and relies on the helpers for
 * encoding, folding and dot doubling. It checks no address itself, so isSendableMailMessage has to
 * be asked beforehand. Each piece is appended with its own CR LF, which keeps the boundaries and
 * the final dot at the start of a line.
 */
#include "MailContent.h"

#include "MailMessage.h"

#include <QDateTime>
#include <QLocale>
#include <QStringList>
#include <QUuid>

namespace email_kit {

namespace mail_content {

// RFC 5322 keeps lines under 1000 bytes; Base64 bodies are written in lines of 76.
constexpr qsizetype kBase64LineLength = 76;

// CR LF line ends whatever the body used, and a dot doubled at the start of a line so that no
// body line can end the DATA early.
QString transparentBody(const QString& body)
{
    QString normalized = body;
    // CR LF has to collapse first; if a lone CR were replaced before it, each CR LF would become
    // two line breaks. "a\r\nb\rc" gives three lines.
    normalized.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    normalized.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = normalized.split(QLatin1Char('\n'));
    for (QString& line : lines) {
        // The receiving server removes one leading dot, so a body line "." travels as ".." and
        // arrives unchanged.
        if (line.startsWith(QLatin1Char('.'))) {
            line.prepend(QLatin1Char('.'));
        }
    }
    return lines.join(QLatin1String("\r\n"));
}

QString foldedBase64(const QByteArray& data)
{
    const QByteArray base64 = data.toBase64();
    QString folded;
    // Room for the text and its breaks: 100 bytes give 136 characters, so 140 are reserved and 138
    // used.
    folded.reserve(base64.size() + base64.size() / kBase64LineLength * 2 + 2);
    for (qsizetype at = 0; at < base64.size(); at += kBase64LineLength) {
        // Breaks go only between lines; the caller adds the last one.
        if (at > 0) {
            folded += QLatin1String("\r\n");
        }
        folded += QLatin1String(base64.mid(at, kBase64LineLength));
    }
    return folded;
}

QString addressText(const MailAddress& address)
{
    return QStringLiteral("%1 <%2>").arg(encodeHeaderWord(address.name), address.address);
}

// Catches CR and LF among others: inside an address they would end the header line and start
// another.
bool hasControlCharacter(const QString& text)
{
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control) {
            return true;
        }
    }
    return false;
}

} // namespace mail_content

using namespace mail_content;

QString composeMailContent(const MailMessage& message)
{
    QString content;
    content += QStringLiteral("From: %1\r\n").arg(addressText(message.from));
    QStringList recipients;
    for (const MailAddress& recipient : message.recipients) {
        recipients.append(addressText(recipient));
    }
    content += QStringLiteral("To: %1\r\n").arg(recipients.join(QLatin1String(", ")));
    content += QStringLiteral("Date: %1\r\nSubject: %2\r\nMIME-Version: 1.0\r\n")
                   .arg(formatMailDate(QDateTime::currentDateTime()), encodeHeaderWord(message.subject));

    // Null attachments count here although the loop skips them, so a list of only null ones still
    // gives a multipart mail, with just the text part.
    const bool isMultipart = !message.attachments.isEmpty();
    QString boundary;
    if (isMultipart) {
        // 32 hex digits from a random UUID, which need no quotes in the header.
        boundary = QString::fromLatin1(QUuid::createUuid().toRfc4122().toHex());
        content
            += QStringLiteral("Content-Type: multipart/mixed; boundary=%1\r\nContent-Transfer-Encoding: 8bit\r\n\r\n")
                   .arg(boundary);
        content += QStringLiteral("--%1\r\nContent-Disposition: inline\r\n").arg(boundary);
    }
    const QString type
        = message.bodyType == MailMessage::Html ? QStringLiteral("text/html") : QStringLiteral("text/plain");
    // One arg call fills both markers in a single pass, so a body containing "%1" is kept as
    // written.
    content += QStringLiteral("Content-Type: %1; charset=UTF-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n%2\r\n")
                   .arg(type, transparentBody(message.body));
    for (const MailAttachment& attachment : message.attachments) {
        if (attachment.isNull) {
            continue;
        }
        content += QStringLiteral("--%1\r\nContent-Disposition: attachment; filename=\"%2\"\r\nContent-Type: "
                                  "%3\r\nContent-Transfer-Encoding: base64\r\n\r\n")
                       .arg(boundary, encodeHeaderWord(attachment.fileName), attachment.contentType);
        content += foldedBase64(attachment.data) + QLatin1String("\r\n");
    }
    if (isMultipart) {
        content += QStringLiteral("--%1--\r\n").arg(boundary);
    }
    content += QLatin1String(".\r\n");
    return content;
}

// "Hi" becomes "=?UTF-8?B?SGk=?=". The result is plain ASCII without quotes or line breaks,
// whatever the text holds.
QString encodeHeaderWord(const QString& text)
{
    return QStringLiteral("=?UTF-8?B?%1?=").arg(QString::fromLatin1(text.toUtf8().toBase64()));
}

QString formatMailDate(const QDateTime& dateTime)
{
    const int offsetSeconds = dateTime.offsetFromUtc();
    const int absoluteMinutes = qAbs(offsetSeconds) / 60;
    // The C locale keeps day and month names English on any system. The sign is written apart from
    // the absolute minutes: -12600 seconds are 210 minutes, giving "-0330".
    return QLocale::c().toString(dateTime, QStringLiteral("ddd, d MMM yyyy hh:mm:ss"))
        + QStringLiteral(" %1%2%3")
              .arg(offsetSeconds < 0 ? QLatin1Char('-') : QLatin1Char('+'))
              .arg(absoluteMinutes / 60 % 24, 2, 10, QLatin1Char('0'))
              .arg(absoluteMinutes % 60, 2, 10, QLatin1Char('0'));
}

bool isSafeMailAddress(const MailAddress& address)
{
    return !hasControlCharacter(address.address) && !address.address.contains(QLatin1Char('<'))
        && !address.address.contains(QLatin1Char('>')) && !hasControlCharacter(address.name);
}

// One bad recipient rejects the whole message. The null flag is not consulted; a default message
// fails for having no recipients.
bool isSendableMailMessage(const MailMessage& message)
{
    if (message.recipients.isEmpty() || !isSafeMailAddress(message.from)) {
        return false;
    }
    for (const MailAddress& recipient : message.recipients) {
        if (!isSafeMailAddress(recipient)) {
            return false;
        }
    }
    return true;
}

} // namespace email_kit

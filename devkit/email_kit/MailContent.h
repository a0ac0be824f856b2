#pragma once

#include <QString>

class QDateTime;
struct MailAddress;
struct MailMessage;

namespace email_kit {

// The DATA of a mail: header lines, the text part, the attachments in Base64 lines of 76
// characters, and the terminating dot line. Body lines end in CR LF and a body line starting
// with a dot gets a second one.
QString composeMailContent(const MailMessage& message);

// One RFC 2047 encoded word of the whole text in Base64 UTF-8.
QString encodeHeaderWord(const QString& text);

// "Thu, 3 Dec 2026 09:05:07 +0100".
QString formatMailDate(const QDateTime& dateTime);

// Whether the address can go between angle brackets in a command and a header line: no control
// character and no angle bracket. Names travel as encoded words; they only must not hold a
// control character.
bool isSafeMailAddress(const MailAddress& address);

// Sender and every recipient safe, and at least one recipient.
bool isSendableMailMessage(const MailMessage& message);

} // namespace email_kit

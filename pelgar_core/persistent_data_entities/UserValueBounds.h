#pragma once

#include "UserPropertyKey.h"

#include <QByteArray>
#include <QStringList>
#include <QtGlobal>

class UserProperties;

// How long a value that one user sets may be. A single value never needs more than these, and
// every record that carries them then fits a protocol frame with room to spare, whatever else
// rides along. Lengths of texts are in UTF-16 code units (QString::size()).
namespace user_value_bounds {

// Names, nicknames, titles, departments, room names, attachment file names.
constexpr qsizetype kMaxShortTextLength = 256;
// A job description; one postal address.
constexpr qsizetype kMaxLongTextLength = 4096;
// Entries of each profile list: phone numbers, e-mail addresses, social profile addresses,
// postal addresses.
constexpr qsizetype kMaxListEntries = 32;
// A message's text, also after an edit: far above any message a person writes.
constexpr qsizetype kMaxTextMessageLength = 64 * 1024;
// One reaction's text (an emoji sequence or a short word), and how many one user holds on one
// message.
constexpr qsizetype kMaxReactionLength = 64;
constexpr qsizetype kMaxReactionsOfOneUser = 32;
// Reactions on one message, of all its users together, and the different texts among them:
// what many users add to one message's record stays a small part of what a page carries.
constexpr qsizetype kMaxReactionsPerMessage = 100000;
constexpr qsizetype kMaxReactionTextsPerMessage = 256;
// Assignees of one issue; each must name an existing user.
constexpr qsizetype kMaxIssueAssignees = 256;
// Attachments of one message, uploads in progress included: a message of the longest text and
// this many attachments of the longest names and checksums, with every reaction and assignee,
// takes under 3 MB, two fifths of what one page of messages carries.
constexpr qsizetype kMaxAttachmentsPerMessage = 1000;
// A user's picture as stored: a profile photo fits comfortably.
constexpr qsizetype kMaxUserPictureBytes = 2 * 1024 * 1024;
// The preview image a client stores beside an attachment: a small picture, well under a photo.
constexpr qsizetype kMaxAttachmentThumbnailBytes = 1024 * 1024;
// The checksum a client declares for an attachment file: a SHA-1 is 20 bytes, and no digest a
// client may send needs more than this.
constexpr qsizetype kMaxAttachmentChecksumBytes = 64;
// A mobile device's push token (APNs, FCM) and the key it encrypts push texts with: tokens are
// a few hundred characters at most, keys a few dozen bytes.
constexpr qsizetype kMaxDeviceTokenLength = 8192;
constexpr qsizetype kMaxPushNotificationEncryptionKeyBytes = 1024;
// The id a caller gives a call, which the callee's sessions and pushes carry: clients make a
// UUID of 16 or 36 bytes.
constexpr qsizetype kMaxCallIdBytes = 256;

// The bound of one profile text field (short or long); 0 for keys that hold no text.
qsizetype maxTextLength(UserPropertyKey key);
// Whether one value of the field fits its bound (for lists: one entry).
bool fitsTextBound(UserPropertyKey key, const QString& value);
// Whether a whole list fits: no more entries than allowed, each within its bound.
bool fitsListBound(UserPropertyKey key, const QStringList& values);
// The first profile field past its bound, or Undefined when all fit.
UserPropertyKey firstFieldPastBound(const UserProperties& properties);

// The refusals of a value past its bound, naming the field and the bound; empty when the value
// fits. A request refused with one changes nothing.
QString textRefusal(const QString& field, const QString& value, qsizetype maxLength);
QString bytesRefusal(const QString& field, const QByteArray& value, qsizetype maxBytes);
// "More than <maxCount> <things>.": the field is named in the plural.
QString countRefusal(const QString& things, qsizetype count, qsizetype maxCount);
// Of a message that would hold that many attachments.
QString attachmentsRefusal(qsizetype count);
// Of the first profile field past its bound.
QString profileRefusal(const UserProperties& properties);

} // namespace user_value_bounds

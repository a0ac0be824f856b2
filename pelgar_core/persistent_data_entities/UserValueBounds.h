#pragma once

#include "UserPropertyKey.h"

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
// Assignees of one issue; each must name an existing user.
constexpr qsizetype kMaxIssueAssignees = 256;
// A user's picture as stored: a profile photo fits comfortably.
constexpr qsizetype kMaxUserPictureBytes = 2 * 1024 * 1024;

// The bound of one profile text field (short or long); 0 for keys that hold no text.
qsizetype maxTextLength(UserPropertyKey key);
// Whether one value of the field fits its bound (for lists: one entry).
bool fitsTextBound(UserPropertyKey key, const QString& value);
// Whether a whole list fits: no more entries than allowed, each within its bound.
bool fitsListBound(UserPropertyKey key, const QStringList& values);
// The first profile field past its bound, or Undefined when all fit.
UserPropertyKey firstFieldPastBound(const UserProperties& properties);

} // namespace user_value_bounds

/*
 * Checks the values a user sets against the length and count bounds, and words the refusal when
 * one is exceeded. The bound of a profile field comes from one switch; the fit tests use it, the
 * search for the first field past its bound uses those tests, and the profile refusal is made from
 * the key found. A refusal is an empty string when the value fits, so callers test for emptiness.
 */
#include "UserValueBounds.h"

#include "UserProperties.h"

#include <QStringList>

namespace user_value_bounds {

// For the list fields this is the length of one entry; the number of entries is bounded apart from
// it, in fitsListBound().
qsizetype maxTextLength(UserPropertyKey key)
{
    switch (key.value()) {
    case UserPropertyKey::Title:
    case UserPropertyKey::FirstName:
    case UserPropertyKey::MiddleName:
    case UserPropertyKey::LastName:
    case UserPropertyKey::Nickname:
    case UserPropertyKey::JobTitle:
    case UserPropertyKey::JobDepartment:
    case UserPropertyKey::PhoneNumbers:
    case UserPropertyKey::EmailAddresses:
    case UserPropertyKey::SocialProfileUrls:
        return kMaxShortTextLength;
    case UserPropertyKey::JobDescription:
    case UserPropertyKey::PostalAddresses:
        return kMaxLongTextLength;
    default:
        // With a bound of 0 a key that holds no text accepts only an empty value.
        return 0;
    }
}

bool fitsTextBound(UserPropertyKey key, const QString& value)
{
    // The bound itself still fits: a first name of 256 code units passes and one of 257 does not.
    return value.size() <= maxTextLength(key);
}

bool fitsListBound(UserPropertyKey key, const QStringList& values)
{
    // The count is tested first, so an overlong list is refused without a walk through its
    // entries.
    if (values.size() > kMaxListEntries) {
        return false;
    }
    for (const QString& value : values) {
        if (!fitsTextBound(key, value)) {
            return false;
        }
    }
    return true;
}

UserPropertyKey firstFieldPastBound(const UserProperties& properties)
{
    // A text field is checked only if it has a row here, in addition to its case in
    // maxTextLength(). The rows also set the order: with both the title and the nickname too long,
    // the title is reported.
    const std::pair<UserPropertyKey::Value, QString> texts[] = {
        { UserPropertyKey::Title, properties.title() },
        { UserPropertyKey::FirstName, properties.firstName() },
        { UserPropertyKey::MiddleName, properties.middleName() },
        { UserPropertyKey::LastName, properties.lastName() },
        { UserPropertyKey::Nickname, properties.nickname() },
        { UserPropertyKey::JobTitle, properties.jobTitle() },
        { UserPropertyKey::JobDepartment, properties.jobDepartment() },
        { UserPropertyKey::JobDescription, properties.jobDescription() },
    };
    for (const auto& [key, text] : texts) {
        if (!fitsTextBound(key, text)) {
            return key;
        }
    }
    const std::pair<UserPropertyKey::Value, QStringList> lists[] = {
        { UserPropertyKey::PhoneNumbers, properties.phoneNumbers() },
        { UserPropertyKey::EmailAddresses, properties.emailAddresses() },
        { UserPropertyKey::SocialProfileUrls, properties.socialProfileUrls() },
        { UserPropertyKey::PostalAddresses, properties.postalAddresses() },
    };
    // Lists come after all the texts, so a list is reported only when every text fits.
    for (const auto& [key, list] : lists) {
        if (!fitsListBound(key, list)) {
            return key;
        }
    }
    return UserPropertyKey::Undefined;
}

// The caller supplies the bound and the name; the value itself is not repeated in the message.
QString textRefusal(const QString& field, const QString& value, qsizetype maxLength)
{
    return value.size() <= maxLength ? QString()
                                     : QStringLiteral("%1 is longer than %2 characters.").arg(field).arg(maxLength);
}

QString bytesRefusal(const QString& field, const QByteArray& value, qsizetype maxBytes)
{
    return value.size() <= maxBytes ? QString()
                                    : QStringLiteral("%1 is larger than %2 bytes.").arg(field).arg(maxBytes);
}

// Only the bound is named, not the actual count.
QString countRefusal(const QString& things, qsizetype count, qsizetype maxCount)
{
    return count <= maxCount ? QString() : QStringLiteral("More than %1 %2.").arg(maxCount).arg(things);
}

QString attachmentsRefusal(qsizetype count)
{
    // The count is the total the message would have: 1000 passes, and 1001 gives "More than 1000
    // attachments on one message."
    return countRefusal(QStringLiteral("attachments on one message"), count, kMaxAttachmentsPerMessage);
}

QString profileRefusal(const UserProperties& properties)
{
    // Only one field is reported, so a profile with several fields past their bounds is refused
    // again until the last of them fits.
    const UserPropertyKey key = firstFieldPastBound(properties);
    if (key == UserPropertyKey::Undefined) {
        return QString();
    }
    const qsizetype maxLength = maxTextLength(key);
    // The key does not tell whether the count or an entry's length was exceeded, so the text for a
    // list names both bounds, such as 32 entries and 256 characters for phone numbers.
    if (key == UserPropertyKey::PhoneNumbers || key == UserPropertyKey::EmailAddresses
        || key == UserPropertyKey::SocialProfileUrls || key == UserPropertyKey::PostalAddresses) {
        return QStringLiteral("%1 holds more than %2 entries or an entry longer than %3 characters.")
            .arg(key.name())
            .arg(kMaxListEntries)
            .arg(maxLength);
    }
    return QStringLiteral("%1 is longer than %2 characters.").arg(key.name()).arg(maxLength);
}

} // namespace user_value_bounds

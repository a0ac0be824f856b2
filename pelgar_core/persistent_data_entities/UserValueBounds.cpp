#include "UserValueBounds.h"

#include "UserProperties.h"

#include <QStringList>

namespace user_value_bounds {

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
        return 0;
    }
}

bool fitsTextBound(UserPropertyKey key, const QString& value)
{
    return value.size() <= maxTextLength(key);
}

bool fitsListBound(UserPropertyKey key, const QStringList& values)
{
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
    for (const auto& [key, list] : lists) {
        if (!fitsListBound(key, list)) {
            return key;
        }
    }
    return UserPropertyKey::Undefined;
}

} // namespace user_value_bounds

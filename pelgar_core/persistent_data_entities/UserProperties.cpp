#include "UserProperties.h"

#include "UserPropertyKey.h"

#include "ArgMap.h"
#include "StringUtil.h"
#include "ToStringBuilder.h"

#include <limits>

namespace {

constexpr qint32 kNoDate = -1;

QString listText(const QStringList& list)
{
    return QLatin1Char('{') + list.join(QStringLiteral(", ")) + QLatin1Char('}');
}

} // namespace

UserProperties::UserProperties(const QString& title, const QString& firstName, const QString& middleName,
    const QString& lastName, const QString& nickname, const QDate& dateOfBirth, const QString& jobTitle,
    const QString& jobDepartment, const QString& jobDescription, const QStringList& phoneNumbers,
    const QStringList& emailAddresses, const QStringList& socialProfileUrls, const QStringList& postalAddresses,
    const GlobalPermissions& personalGlobalPermissions, bool isUserForcedToChangeItsPassword,
    bool isUserFromDirectoryServer)
    : m_title(title)
    , m_firstName(firstName)
    , m_middleName(middleName)
    , m_lastName(lastName)
    , m_nickname(nickname)
    , m_dateOfBirth(dateOfBirth)
    , m_jobTitle(jobTitle)
    , m_jobDepartment(jobDepartment)
    , m_jobDescription(jobDescription)
    , m_phoneNumbers(phoneNumbers)
    , m_emailAddresses(emailAddresses)
    , m_socialProfileUrls(socialProfileUrls)
    , m_postalAddresses(postalAddresses)
    , m_personalGlobalPermissions(personalGlobalPermissions)
    , m_isUserForcedToChangeItsPassword(isUserForcedToChangeItsPassword)
    , m_isUserFromDirectoryServer(isUserFromDirectoryServer)
{
}

const QString& UserProperties::firstEmailAddress() const
{
    static const QString empty;
    return m_emailAddresses.isEmpty() ? empty : m_emailAddresses.first();
}

void UserProperties::setEmailAddress(const QString& emailAddress)
{
    m_emailAddresses = QStringList { emailAddress };
}

QByteArray UserProperties::toByteArray() const
{
    // A Julian day beyond 32 bits is no date of birth; it is written as no date.
    const qint64 julianDay = m_dateOfBirth.isValid() ? m_dateOfBirth.toJulianDay() : kNoDate;
    const bool fits
        = julianDay >= std::numeric_limits<qint32>::min() && julianDay <= std::numeric_limits<qint32>::max();

    ArgMap map;
    map.setString(UserPropertyKey::Title, m_title);
    map.setString(UserPropertyKey::FirstName, m_firstName);
    map.setString(UserPropertyKey::MiddleName, m_middleName);
    map.setString(UserPropertyKey::LastName, m_lastName);
    map.setString(UserPropertyKey::Nickname, m_nickname);
    map.setInt32(UserPropertyKey::DateOfBirth, fits ? qint32(julianDay) : kNoDate);
    map.setString(UserPropertyKey::JobTitle, m_jobTitle);
    map.setString(UserPropertyKey::JobDepartment, m_jobDepartment);
    map.setString(UserPropertyKey::JobDescription, m_jobDescription);
    map.setStringList(UserPropertyKey::PhoneNumbers, m_phoneNumbers);
    map.setStringList(UserPropertyKey::EmailAddresses, m_emailAddresses);
    map.setStringList(UserPropertyKey::SocialProfileUrls, m_socialProfileUrls);
    map.setStringList(UserPropertyKey::PostalAddresses, m_postalAddresses);
    map.setByteArray(UserPropertyKey::PersonalGlobalPermissions, m_personalGlobalPermissions.toByteArray());
    map.setBool(UserPropertyKey::IsUserForcedToChangeItsPassword, m_isUserForcedToChangeItsPassword);
    map.setBool(UserPropertyKey::IsUserFromDirectoryServer, m_isUserFromDirectoryServer);
    return map.toByteArray();
}

UserProperties UserProperties::fromByteArray(const QByteArray& bytes)
{
    UserProperties result;
    ArgMap map;
    if (!ArgMap::fromByteArray(bytes, &map)) {
        return result;
    }
    result.m_title = map.getString(UserPropertyKey::Title, QString());
    result.m_firstName = map.getString(UserPropertyKey::FirstName, QString());
    result.m_middleName = map.getString(UserPropertyKey::MiddleName, QString());
    result.m_lastName = map.getString(UserPropertyKey::LastName, QString());
    result.m_nickname = map.getString(UserPropertyKey::Nickname, QString());
    const qint32 julianDay = map.getInt32(UserPropertyKey::DateOfBirth, kNoDate);
    if (julianDay != kNoDate) {
        result.m_dateOfBirth = QDate::fromJulianDay(julianDay);
    }
    result.m_jobTitle = map.getString(UserPropertyKey::JobTitle, QString());
    result.m_jobDepartment = map.getString(UserPropertyKey::JobDepartment, QString());
    result.m_jobDescription = map.getString(UserPropertyKey::JobDescription, QString());
    result.m_phoneNumbers = map.getStringList(UserPropertyKey::PhoneNumbers, QStringList());
    result.m_emailAddresses = map.getStringList(UserPropertyKey::EmailAddresses, QStringList());
    result.m_socialProfileUrls = map.getStringList(UserPropertyKey::SocialProfileUrls, QStringList());
    result.m_postalAddresses = map.getStringList(UserPropertyKey::PostalAddresses, QStringList());
    GlobalPermissions::fromByteArray(map.getByteArray(UserPropertyKey::PersonalGlobalPermissions, QByteArray()),
        &result.m_personalGlobalPermissions);
    result.m_isUserForcedToChangeItsPassword = map.getBool(UserPropertyKey::IsUserForcedToChangeItsPassword, false);
    result.m_isUserFromDirectoryServer = map.getBool(UserPropertyKey::IsUserFromDirectoryServer, false);
    return result;
}

QString UserProperties::toString() const
{
    return ToStringBuilder(REDUV_SHORT_CLASS_NAME)
        .add(QStringLiteral("m_title"), m_title)
        .add(QStringLiteral("m_firstName"), m_firstName)
        .add(QStringLiteral("m_middleName"), m_middleName)
        .add(QStringLiteral("m_lastName"), m_lastName)
        .add(QStringLiteral("m_nickname"), m_nickname)
        .add(QStringLiteral("m_dateOfBirth"), m_dateOfBirth.toString(Qt::TextDate))
        .add(QStringLiteral("m_jobTitle"), m_jobTitle)
        .add(QStringLiteral("m_jobDepartment"), m_jobDepartment)
        .add(QStringLiteral("m_jobDescription"), m_jobDescription)
        .add(QStringLiteral("m_phoneNumbers"), listText(m_phoneNumbers))
        .add(QStringLiteral("m_emailAddresses"), listText(m_emailAddresses))
        .add(QStringLiteral("m_socialProfileUrls"), listText(m_socialProfileUrls))
        .add(QStringLiteral("m_postalAddresses"), listText(m_postalAddresses))
        .add(QStringLiteral("m_personalGlobalPermissions"), m_personalGlobalPermissions.toString())
        .add(QStringLiteral("m_isUserForcedToChangeItsPassword"), m_isUserForcedToChangeItsPassword)
        .add(QStringLiteral("m_isUserFromDirectoryServer"), m_isUserFromDirectoryServer)
        .toString();
}

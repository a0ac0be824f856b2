/*
 * Converts a user's profile to and from bytes and text, and gives access to the main e-mail
 * address. One field table drives all three conversions: each row ties a key to a member, a stored
 * type and a label, so a member without a row would be neither stored nor printed. The date of
 * birth is the one member with its own conversion, passing through a 32-bit Julian day.
 */
#include "UserProperties.h"

#include "UserPropertyKey.h"

#include "FieldTable.h"

#include <limits>

namespace {

// Stands for a missing date in the bytes. It is also the number of a real day, more than 4700
// years before our era, which therefore reads back as no date.
constexpr qint32 kNoDateOfBirth = -1;

// A Julian day beyond 32 bits is no date of birth; it is written as no date.
qint32 julianDayOfBirth(const QDate& date)
{
    // An invalid date takes the marker here and passes the range check below unchanged. The value
    // stays in 64 bits, as QDate counts days in that width.
    const qint64 julianDay = date.isValid() ? date.toJulianDay() : kNoDateOfBirth;
    // The check must come before the narrowing cast, which would turn 2147483648 into -2147483648,
    // a wrong day. With the check that day gives -1, while 1 January 2000 is written as 2451545.
    const bool fits
        = julianDay >= std::numeric_limits<qint32>::min() && julianDay <= std::numeric_limits<qint32>::max();
    return fits ? qint32(julianDay) : kNoDateOfBirth;
}

// The reverse of julianDayOfBirth(): -1 gives an invalid QDate, 2451545 gives 1 January 2000.
QDate dateOfBirthFromJulianDay(qint32 julianDay)
{
    return julianDay == kNoDateOfBirth ? QDate() : QDate::fromJulianDay(julianDay);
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
    // The method returns a reference, so the empty text must outlive the call; a local one would
    // dangle. In the other case the reference points into this record's list and must not be used
    // after setEmailAddress() or the end of the record.
    static const QString empty;
    return m_emailAddresses.isEmpty() ? empty : m_emailAddresses.first();
}

void UserProperties::setEmailAddress(const QString& emailAddress)
{
    // The list has exactly one entry afterwards, so an empty address leaves a list that is not
    // empty, and firstEmailAddress() returns that empty entry.
    m_emailAddresses = QStringList { emailAddress };
}

const FieldTable<UserProperties>& UserProperties::fields()
{
    using R = UserProperties;
    using Key = UserPropertyKey;
    // Built once, on the first call, and shared by all records. The rows must match the members in
    // type, and a changed key number would make stored bytes unreadable for that member.
    static const FieldTable<R> table("UserProperties",
        {
            { Key::Title, &R::m_title, arg_item::String, "m_title" },
            { Key::FirstName, &R::m_firstName, arg_item::String, "m_firstName" },
            { Key::MiddleName, &R::m_middleName, arg_item::String, "m_middleName" },
            { Key::LastName, &R::m_lastName, arg_item::String, "m_lastName" },
            { Key::Nickname, &R::m_nickname, arg_item::String, "m_nickname" },
            { Key::DateOfBirth, &R::m_dateOfBirth, arg_item::Int32, "m_dateOfBirth",
                field::encodeBy([](const QDate& date) { return julianDayOfBirth(date); }),
                field::decodeBy([](qint32 julianDay) { return dateOfBirthFromJulianDay(julianDay); }),
                field_text::by([](const QDate& date) { return date.toString(Qt::TextDate); }) },
            { Key::JobTitle, &R::m_jobTitle, arg_item::String, "m_jobTitle" },
            { Key::JobDepartment, &R::m_jobDepartment, arg_item::String, "m_jobDepartment" },
            { Key::JobDescription, &R::m_jobDescription, arg_item::String, "m_jobDescription" },
            { Key::PhoneNumbers, &R::m_phoneNumbers, arg_item::StringList, "m_phoneNumbers" },
            { Key::EmailAddresses, &R::m_emailAddresses, arg_item::StringList, "m_emailAddresses" },
            { Key::SocialProfileUrls, &R::m_socialProfileUrls, arg_item::StringList, "m_socialProfileUrls" },
            { Key::PostalAddresses, &R::m_postalAddresses, arg_item::StringList, "m_postalAddresses" },
            { Key::PersonalGlobalPermissions, &R::m_personalGlobalPermissions, arg_item::ByteArray,
                "m_personalGlobalPermissions" },
            { Key::IsUserForcedToChangeItsPassword, &R::m_isUserForcedToChangeItsPassword, arg_item::Bool,
                "m_isUserForcedToChangeItsPassword" },
            { Key::IsUserFromDirectoryServer, &R::m_isUserFromDirectoryServer, arg_item::Bool,
                "m_isUserFromDirectoryServer" },
        });
    return table;
}

QByteArray UserProperties::toByteArray() const
{
    return fields().toByteArray(*this);
}

UserProperties UserProperties::fromByteArray(const QByteArray& bytes)
{
    return fields().fromByteArray(bytes);
}

QString UserProperties::toString() const
{
    return fields().toString(*this);
}

#pragma once

#include "GlobalPermissions.h"

#include <QDate>
#include <QString>
#include <QStringList>

template <typename R> class FieldTable;

// A user's profile, personal global permissions and two account flags; keyed in its byte
// form by the numbers of UserPropertyKey.
class UserProperties {
public:
    UserProperties() = default;
    UserProperties(const QString& title, const QString& firstName, const QString& middleName, const QString& lastName,
        const QString& nickname, const QDate& dateOfBirth, const QString& jobTitle, const QString& jobDepartment,
        const QString& jobDescription, const QStringList& phoneNumbers, const QStringList& emailAddresses,
        const QStringList& socialProfileUrls, const QStringList& postalAddresses,
        const GlobalPermissions& personalGlobalPermissions, bool isUserForcedToChangeItsPassword,
        bool isUserFromDirectoryServer);

    QString title() const { return m_title; }
    QString firstName() const { return m_firstName; }
    QString middleName() const { return m_middleName; }
    QString lastName() const { return m_lastName; }
    QString nickname() const { return m_nickname; }
    QDate dateOfBirth() const { return m_dateOfBirth; }
    QString jobTitle() const { return m_jobTitle; }
    QString jobDepartment() const { return m_jobDepartment; }
    QString jobDescription() const { return m_jobDescription; }
    QStringList phoneNumbers() const { return m_phoneNumbers; }
    QStringList emailAddresses() const { return m_emailAddresses; }
    QStringList socialProfileUrls() const { return m_socialProfileUrls; }
    QStringList postalAddresses() const { return m_postalAddresses; }
    GlobalPermissions personalGlobalPermissions() const { return m_personalGlobalPermissions; }
    bool isUserForcedToChangeItsPassword() const { return m_isUserForcedToChangeItsPassword; }
    bool isUserFromDirectoryServer() const { return m_isUserFromDirectoryServer; }

    bool operator==(const UserProperties& other) const = default;

    // The first e-mail address, or an empty text.
    const QString& firstEmailAddress() const;
    // Replaces the whole list by this one address, also when it is empty.
    void setEmailAddress(const QString& emailAddress);

    QByteArray toByteArray() const;
    // The default record when the bytes are no ArgMap; missing or wrongly typed keys give
    // their defaults.
    static UserProperties fromByteArray(const QByteArray& bytes);

    QString toString() const;

private:
    static const FieldTable<UserProperties>& fields();

    QString m_title;
    QString m_firstName;
    QString m_middleName;
    QString m_lastName;
    QString m_nickname;
    QDate m_dateOfBirth;
    QString m_jobTitle;
    QString m_jobDepartment;
    QString m_jobDescription;
    QStringList m_phoneNumbers;
    QStringList m_emailAddresses;
    QStringList m_socialProfileUrls;
    QStringList m_postalAddresses;
    GlobalPermissions m_personalGlobalPermissions;
    bool m_isUserForcedToChangeItsPassword = false;
    bool m_isUserFromDirectoryServer = false;
};

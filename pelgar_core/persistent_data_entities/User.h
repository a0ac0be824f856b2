#pragma once

#include "CopyWith.h"
#include "UserProperties.h"
#include "UserStatus.h"

// The account record: one per user name.
class User {
public:
    User() = default;
    User(qint64 userId, const QString& userName, const QString& passwordHash, const UserStatus& status, bool isAdmin,
        const UserProperties& properties, qint64 createdUtcMillis, qint64 lastModifiedUtcMillis);

    bool isNull() const { return m_isNull; }
    qint64 userId() const { return m_userId; }
    QString userName() const { return m_userName; }
    QString passwordHash() const { return m_passwordHash; }
    UserStatus status() const { return m_status; }
    bool isAdmin() const { return m_isAdmin; }
    UserProperties properties() const { return m_properties; }
    qint64 createdUtcMillis() const { return m_createdUtcMillis; }
    qint64 lastModifiedUtcMillis() const { return m_lastModifiedUtcMillis; }

    // Copies with one field replaced; the creation time and the rest stay.
    User withUserName(const QString& userName) const { return copyWith(*this, &User::m_userName, userName); }
    User withPasswordHash(const QString& passwordHash) const
    {
        return copyWith(*this, &User::m_passwordHash, passwordHash);
    }
    User withStatus(const UserStatus& status) const { return copyWith(*this, &User::m_status, status); }
    User withAdmin(bool isAdmin) const { return copyWith(*this, &User::m_isAdmin, isAdmin); }
    User withProperties(const UserProperties& properties) const
    {
        return copyWith(*this, &User::m_properties, properties);
    }
    User withLastModifiedUtcMillis(qint64 utcMillis) const
    {
        return copyWith(*this, &User::m_lastModifiedUtcMillis, utcMillis);
    }

    // The trimmed nickname, else the trimmed first and last names, else the user name.
    QString displayName() const;

    // Lower-case hexadecimal SHA-1 of the UTF-8 bytes, unsalted: stored databases hold
    // exactly this form.
    static QString passwordHashFromPassword(const QString& password);

    // Never prints the password hash.
    QString toString() const;

private:
    bool m_isNull = true;
    qint64 m_userId = 0;
    QString m_userName;
    QString m_passwordHash;
    UserStatus m_status = UserStatus::Active;
    bool m_isAdmin = false;
    UserProperties m_properties;
    qint64 m_createdUtcMillis = 0;
    qint64 m_lastModifiedUtcMillis = 0;
};

#pragma once

#include <QByteArray>
#include <QString>

template <typename R> class FieldTable;

// Whether people may create their own accounts, and whether they must verify their e-mail.
class UserSelfRegistrationOptions {
public:
    UserSelfRegistrationOptions() = default;
    UserSelfRegistrationOptions(bool isUserSelfRegistrationEnabled, bool isEmailVerificationRequired);

    bool isNull() const { return m_isNull; }
    bool isUserSelfRegistrationEnabled() const { return m_isUserSelfRegistrationEnabled; }
    bool isEmailVerificationRequired() const { return m_isEmailVerificationRequired; }

    // Used only while no property of this type is stored.
    static const UserSelfRegistrationOptions& defaultOptions();

    // The two flags, also for the null record.
    QByteArray toByteArray() const;
    // The null record, logged, for bytes it cannot read (empty bytes included).
    static UserSelfRegistrationOptions fromByteArray(const QByteArray& bytes);

    QString toString() const;

private:
    static const FieldTable<UserSelfRegistrationOptions>& fields();

    bool m_isNull = true;
    bool m_isUserSelfRegistrationEnabled = false;
    bool m_isEmailVerificationRequired = false;
};

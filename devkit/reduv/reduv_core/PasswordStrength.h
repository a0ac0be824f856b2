#pragma once

#include <QList>
#include <QString>

// The strength level of a password, rated from an entropy estimate.
class PasswordStrength {
public:
    enum Value : qint32 {
        Unacceptable = 0,
        VeryWeak = 1,
        Weak = 2,
        Reasonable = 3,
        Strong = 4,
        VeryStrong = 5,
    };

    PasswordStrength() = default;
    PasswordStrength(Value value) : m_value(value) {}

    static const QList<PasswordStrength>& values();
    // Unacceptable and a critical line for an undefined number.
    static PasswordStrength fromInt(int value);

    // VeryWeak to VeryStrong; Unacceptable never results from a computation.
    static PasswordStrength compute(const QString& password);
    // Collapsed length times the base-2 logarithm of the pool of character classes used.
    static double entropyBits(const QString& password);

    Value value() const { return m_value; }
    QString name() const;
    // The label in the current language.
    QString displayName() const;
    // "#rrggbb"; a null string for an undefined level.
    QString color() const;

    bool operator==(const PasswordStrength& other) const { return m_value == other.m_value; }

private:
    Value m_value = Unacceptable;
};

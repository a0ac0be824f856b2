#pragma once

#include "Enumeration.h"

// The strength level of a password, rated from an entropy estimate.
class PasswordStrength : public Enumeration<PasswordStrength, qint32> {
public:
    enum Value : qint32 {
        Unacceptable = 0,
        VeryWeak = 1,
        Weak = 2,
        Reasonable = 3,
        Strong = 4,
        VeryStrong = 5,
    };

    PasswordStrength()
        : Enumeration(Unacceptable)
    {
    }
    PasswordStrength(Value value)
        : Enumeration(value)
    {
    }

    // values, fromInt (Unacceptable and a critical line for an undefined number) and name
    // come from Enumeration.

    // VeryWeak to VeryStrong; Unacceptable never results from a computation.
    static PasswordStrength compute(const QString& password);
    // Collapsed length times the base-2 logarithm of the pool of character classes used.
    static double entropyBits(const QString& password);

    // The label in the current language.
    QString displayName() const;
    // "#rrggbb"; a null string for an undefined level.
    QString color() const;

private:
    friend class Enumeration<PasswordStrength, qint32>;
    static const EnumerationTable& table();
};

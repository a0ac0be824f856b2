/*
 * Wraps the number of an LDAP result in a small value type that is copied and compared like the
 * enumerator it holds. Numbers read from a response come in through fromInt, which checks them
 * against the table; code that knows the value converts from the enumerator directly.
 */
#pragma once

#include <QString>

// An LDAP result code; only the codes of the protocol's table are representable.
class LdapResultCode {
public:
    // The numbers are those sent on the wire and have gaps: 9 and 15, for instance, have no
    // enumerator.
    enum Value : quint8 {
        Success = 0,
        OperationsError = 1,
        ProtocolError = 2,
        TimeLimitExceeded = 3,
        SizeLimitExceeded = 4,
        CompareFalse = 5,
        CompareTrue = 6,
        AuthMethodNotSupported = 7,
        StrongerAuthRequired = 8,
        Referral = 10,
        AdminLimitExceeded = 11,
        UnavailableCriticalExtension = 12,
        ConfidentialityRequired = 13,
        SaslBindInProgress = 14,
        NoSuchAttribute = 16,
        UndefinedAttributeType = 17,
        InappropriateMatching = 18,
        ConstraintViolation = 19,
        AttributeOrValueExists = 20,
        InvalidAttributeSyntax = 21,
        NoSuchObject = 32,
        AliasProblem = 33,
        InvalidDNSyntax = 34,
        AliasDereferencingProblem = 36,
        InappropriateAuthentication = 48,
        InvalidCredentials = 49,
        InsufficientAccessRights = 50,
        Busy = 51,
        Unavailable = 52,
        UnwillingToPerform = 53,
        LoopDetect = 54,
        NamingViolation = 64,
        ObjectClassViolation = 65,
        NotAllowedOnNonLeaf = 66,
        NotAllowedOnRDN = 67,
        EntryAlreadyExists = 68,
        ObjectClassModsProhibited = 69,
        AffectsMultipleDSAs = 71,
        Other = 80,
    };

    LdapResultCode() = default;
    // Not explicit, so that a code compares directly with an enumerator, as in code() ==
    // LdapResultCode::Success.
    LdapResultCode(Value value)
        : m_value(value)
    {
    }

    Value value() const { return m_value; }
    // False, logged, out untouched, for a number outside the table.
    static bool fromInt(int value, LdapResultCode* out);
    QString name() const;
    // The name and the number, as "InvalidCredentials (49)".
    QString toString() const;

    bool operator==(const LdapResultCode& other) const { return m_value == other.m_value; }

private:
    // Starts as an error, so a code that was never set does not pass for Success, which is 0.
    Value m_value = Other;
};

/*
 * Turns the numeric result code of an LDAP response into a checked value and into text for logs.
 * One switch serves both directions: fromInt accepts a number only if the switch has a name for
 * it, and name and toString read the same names back. Nothing here keeps state between calls; the
 * only side effect is a critical log line when a number has no name.
 */
#include "LdapResultCode.h"

#include <QDebug>

namespace ldap_impl {

// The names are string literals, so the caller may keep the pointer and must not free it. The
// switch is also the list of codes fromInt accepts: adding a case admits that code, and removing
// one makes fromInt refuse it.
const char* resultCodeName(int value)
{
    switch (value) {
    case LdapResultCode::Success:
        return "Success";
    case LdapResultCode::OperationsError:
        return "OperationsError";
    case LdapResultCode::ProtocolError:
        return "ProtocolError";
    case LdapResultCode::TimeLimitExceeded:
        return "TimeLimitExceeded";
    case LdapResultCode::SizeLimitExceeded:
        return "SizeLimitExceeded";
    case LdapResultCode::CompareFalse:
        return "CompareFalse";
    case LdapResultCode::CompareTrue:
        return "CompareTrue";
    case LdapResultCode::AuthMethodNotSupported:
        return "AuthMethodNotSupported";
    case LdapResultCode::StrongerAuthRequired:
        return "StrongerAuthRequired";
    case LdapResultCode::Referral:
        return "Referral";
    case LdapResultCode::AdminLimitExceeded:
        return "AdminLimitExceeded";
    case LdapResultCode::UnavailableCriticalExtension:
        return "UnavailableCriticalExtension";
    case LdapResultCode::ConfidentialityRequired:
        return "ConfidentialityRequired";
    case LdapResultCode::SaslBindInProgress:
        return "SaslBindInProgress";
    case LdapResultCode::NoSuchAttribute:
        return "NoSuchAttribute";
    case LdapResultCode::UndefinedAttributeType:
        return "UndefinedAttributeType";
    case LdapResultCode::InappropriateMatching:
        return "InappropriateMatching";
    case LdapResultCode::ConstraintViolation:
        return "ConstraintViolation";
    case LdapResultCode::AttributeOrValueExists:
        return "AttributeOrValueExists";
    case LdapResultCode::InvalidAttributeSyntax:
        return "InvalidAttributeSyntax";
    case LdapResultCode::NoSuchObject:
        return "NoSuchObject";
    case LdapResultCode::AliasProblem:
        return "AliasProblem";
    case LdapResultCode::InvalidDNSyntax:
        return "InvalidDNSyntax";
    case LdapResultCode::AliasDereferencingProblem:
        return "AliasDereferencingProblem";
    case LdapResultCode::InappropriateAuthentication:
        return "InappropriateAuthentication";
    case LdapResultCode::InvalidCredentials:
        return "InvalidCredentials";
    case LdapResultCode::InsufficientAccessRights:
        return "InsufficientAccessRights";
    case LdapResultCode::Busy:
        return "Busy";
    case LdapResultCode::Unavailable:
        return "Unavailable";
    case LdapResultCode::UnwillingToPerform:
        return "UnwillingToPerform";
    case LdapResultCode::LoopDetect:
        return "LoopDetect";
    case LdapResultCode::NamingViolation:
        return "NamingViolation";
    case LdapResultCode::ObjectClassViolation:
        return "ObjectClassViolation";
    case LdapResultCode::NotAllowedOnNonLeaf:
        return "NotAllowedOnNonLeaf";
    case LdapResultCode::NotAllowedOnRDN:
        return "NotAllowedOnRDN";
    case LdapResultCode::EntryAlreadyExists:
        return "EntryAlreadyExists";
    case LdapResultCode::ObjectClassModsProhibited:
        return "ObjectClassModsProhibited";
    case LdapResultCode::AffectsMultipleDSAs:
        return "AffectsMultipleDSAs";
    case LdapResultCode::Other:
        return "Other";
    // The null pointer is the sole sign of an unlisted code, and both callers test for it before
    // using the name.
    default:
        return nullptr;
    }
}

} // namespace ldap_impl

// On false, *out keeps its earlier value, so the caller must look at the return value before using
// it. On success out is written without a null check.
bool LdapResultCode::fromInt(int value, LdapResultCode* out)
{
    if (ldap_impl::resultCodeName(value) == nullptr) {
        qCritical() << "Unexpected value:" << value;
        return false;
    }
    // The switch has matched by now, so the cast yields one of its listed enumerators.
    out->m_value = static_cast<Value>(value);
    return true;
}

QString LdapResultCode::name() const
{
    const char* name = ldap_impl::resultCodeName(m_value);
    if (name == nullptr) {
        qCritical() << "Unexpected m_value:" << int(m_value);
        // An unlisted value still gives readable text, its decimal digits, so callers never get an
        // empty name.
        return QString::number(int(m_value));
    }
    return QString::fromLatin1(name);
}

// The number follows the name in brackets. For a value without a name the digits appear twice: an
// unlisted 9999 would give "9999 (9999)", and name logs it on each call.
QString LdapResultCode::toString() const
{
    return name() + QStringLiteral(" (") + QString::number(int(m_value)) + QLatin1Char(')');
}

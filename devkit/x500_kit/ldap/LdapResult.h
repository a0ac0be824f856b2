/*
 * Carries what the directory answered to a request: the code, the matched DN and the diagnostic
 * text, set together by the constructor and handed out as copies.
 */
#pragma once

#include "LdapResultCode.h"

#include <QString>

// The LDAPResult of a response; the default one is null, with code Other.
class LdapResult {
public:
    LdapResult() = default;
    LdapResult(const LdapResultCode& code, const QString& matchedDn, const QString& diagnosticMessage)
        : m_isNull(false)
        , m_code(code)
        , m_dn(matchedDn)
        , m_diagnosticMessage(diagnosticMessage)
    {
    }

    bool isNull() const { return m_isNull; }
    LdapResultCode code() const { return m_code; }
    QString matchedDn() const { return m_dn; }
    QString diagnosticMessage() const { return m_diagnosticMessage; }

    // Empty texts keep their labels, as in "m_code=InvalidCredentials (49), m_dn=,
    // m_diagnosticMessage=".
    QString toString() const
    {
        return QStringLiteral("m_code=") + m_code.toString() + QStringLiteral(", m_dn=") + m_dn
            + QStringLiteral(", m_diagnosticMessage=") + m_diagnosticMessage;
    }

private:
    bool m_isNull = true;
    LdapResultCode m_code;
    QString m_dn;
    QString m_diagnosticMessage;
};

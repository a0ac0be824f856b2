/*
 * Maps a mail's numeric result to an identifier and to a readable sentence, both by a switch over
 * the stored int, with a fallback for numbers outside the enum.
 */
#include "SmtpClientError.h"

#include <QDebug>

// Stores the number unchecked, so 9 is kept as 9 and equals only another 9; the default branches
// below exist for such values.
SmtpClientError SmtpClientError::fromInt(int value)
{
    SmtpClientError error;
    error.m_value = value;
    return error;
}

QString SmtpClientError::name() const
{
    switch (m_value) {
    case NoError:
        return QStringLiteral("NoError");
    case ConnectionError:
        return QStringLiteral("ConnectionError");
    case AuthError:
        return QStringLiteral("AuthError");
    case SmtpServerError:
        return QStringLiteral("SmtpServerError");
    case InconsistentStateError:
        return QStringLiteral("InconsistentStateError");
    default:
        // Only this lookup logs; text() handles the same number silently.
        qCritical().noquote() << "Unexpected SmtpClientError::m_value:" << m_value;
        return QStringLiteral("Unknown(%1)").arg(m_value);
    }
}

QString SmtpClientError::text() const
{
    switch (m_value) {
    case NoError:
        // A null string, so isEmpty() holds for success alone.
        return QString();
    case ConnectionError:
        return QStringLiteral("Connection to SMTP server failed");
    case AuthError:
        return QStringLiteral("Authentication to SMTP server failed");
    case SmtpServerError:
        return QStringLiteral("SMTP server internal error occurred");
    case InconsistentStateError:
        return QStringLiteral("Inconsistent state error");
    default:
        return QStringLiteral("Unhandled case: ") + QString::number(m_value);
    }
}

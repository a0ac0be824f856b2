/*
 * Holds a decision with its reason and renders it as one sentence, for example "Permission
 * denied." without a reason and "Permission denied: UserStatus must be active." with one.
 */
#include "Permission.h"

Permission::Permission(bool isGranted, const QString& reasonText)
    : m_isGranted(isGranted)
    , m_reasonText(reasonText)
{
}

QString Permission::toString() const
{
    QString text = QStringLiteral("Permission ") + (m_isGranted ? QStringLiteral("granted") : QStringLiteral("denied"));
    if (!m_isGranted && !m_reasonText.isEmpty()) {
        text += QStringLiteral(": ") + m_reasonText;
    }
    // A reason that ends a sentence keeps its own point.
    if (!text.endsWith(QLatin1Char('.'))) {
        text += QLatin1Char('.');
    }
    return text;
}

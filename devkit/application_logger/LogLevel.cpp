/*
 * Turns a severity number into its display name.
 */
#include "LogLevel.h"

#include <QDebug>

QString LogLevel::name() const
{
    switch (m_value) {
    case Fatal:
        return QStringLiteral("Fatal");
    case Critical:
        return QStringLiteral("Critical");
    case Warning:
        return QStringLiteral("Warning");
    case Info:
        return QStringLiteral("Info");
    case Debug:
        return QStringLiteral("Debug");
    }
    const QString number = QString::number(m_value);
    // Critical has a name above, so naming the level of this very message cannot lead back here.
    qCritical() << "Unexpected m_value:" << number;
    return number;
}

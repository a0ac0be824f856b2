/*
 * Parses and prints four-part version numbers. Parsing gives either a fully filled object or the
 * null one, never a partial result.
 */
#include "Version.h"

#include <QDebug>
#include <QStringList>

Version::Version(qint32 major, qint32 minor, qint32 patch, qint32 build)
    : m_isNull(false)
    , m_major(major)
    , m_minor(minor)
    , m_patch(patch)
    , m_build(build)
{
}

Version Version::fromString(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (parts.size() > 4) {
        qCritical() << "Invalid version format:" << text;
        return Version();
    }
    // Parts that are not given stay zero: "1.2" becomes 1.2.0.0. The split keeps empty parts, so
    // "1..2" and the empty text fail in toInt instead of passing as shorter versions.
    qint32 numbers[4] = { 0, 0, 0, 0 };
    for (qsizetype i = 0; i < parts.size(); ++i) {
        bool ok = false;
        numbers[i] = parts.at(i).toInt(&ok, 10);
        if (!ok) {
            qCritical() << "Invalid version format:" << text;
            return Version();
        }
    }
    return Version(numbers[0], numbers[1], numbers[2], numbers[3]);
}

QString Version::toString() const
{
    return toShortString() + QLatin1Char('.') + QString::number(m_build);
}

QString Version::toShortString() const
{
    return QStringLiteral("%1.%2.%3").arg(m_major).arg(m_minor).arg(m_patch);
}

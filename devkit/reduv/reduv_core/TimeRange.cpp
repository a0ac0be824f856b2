/*
 * Holds a start and an end, and writes both as English UTC date texts.
 */
#include "TimeRange.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

// Neither order nor sign is checked, and even TimeRange(0, 0) counts as not null.
TimeRange::TimeRange(qint64 start, qint64 end)
    : m_isNull(false)
    , m_start(start)
    , m_end(end)
{
}

namespace {

QString utcText(qint64 millis)
{
    // English month names whatever the system locale says.
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    return english.toString(
        QDateTime::fromMSecsSinceEpoch(millis, QTimeZone::utc()), QStringLiteral("MMM d, yyyy HH:mm:ss"));
}

} // namespace

QString TimeRange::toString() const
{
    return utcText(m_start) + QStringLiteral(" - ") + utcText(m_end);
}

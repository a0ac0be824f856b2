/*
 * Converts a start time with its duration to bytes and back, and to text for logs. Null and zero
 * stay distinct: null becomes no bytes at all, while a start and duration of 0 become 16 zero
 * bytes.
 */
#include "DateTimeDuration.h"

#include "ByteArrayReader.h"
#include "ByteArrayWriter.h"
#include "LogRateLimiter.h"

#include <QDateTime>
#include <QDebug>

namespace {

// Two 64-bit numbers of 8 bytes each: 2 * 8 = 16.
constexpr qsizetype kByteFormLength = 16;

} // namespace

DateTimeDuration::DateTimeDuration(qint64 dateTimeUtcMillis, qint64 durationMillis)
    : m_isNull(false)
    , m_dateTimeUtcMillis(dateTimeUtcMillis)
    , m_durationMillis(durationMillis)
{
}

QByteArray DateTimeDuration::toByteArray() const
{
    QByteArray bytes;
    if (!m_isNull) {
        ByteArrayWriter::appendInt64(&bytes, m_dateTimeUtcMillis);
        ByteArrayWriter::appendInt64(&bytes, m_durationMillis);
    }
    return bytes;
}

DateTimeDuration DateTimeDuration::fromByteArray(const QByteArray& bytes)
{
    // Empty bytes are the regular form of null, so they are told apart from a wrong length and not
    // logged.
    if (bytes.isEmpty()) {
        return DateTimeDuration();
    }
    if (bytes.length() != kByteFormLength) {
        REDUV_LIMITED_CRITICAL() << "Wrong serializedForm.length()" << bytes.length();
        return DateTimeDuration();
    }
    ByteArrayReader reader(&bytes);
    // Read in a statement of its own because C++ does not fix the order in which arguments are
    // evaluated; two reads in one call could swap start and duration.
    const qint64 dateTimeUtcMillis = reader.readInt64();
    return DateTimeDuration(dateTimeUtcMillis, reader.readInt64());
}

QString DateTimeDuration::toDebugString() const
{
    if (m_isNull) {
        return QStringLiteral("DateTimeDuration[Null]");
    }
    const QString localTime = QDateTime::fromMSecsSinceEpoch(m_dateTimeUtcMillis).toLocalTime().toString(Qt::TextDate);
    return QStringLiteral("DateTimeDuration[m_dateTimeUtcMillis=%1 (%2), m_durationMillis=%3]")
        .arg(m_dateTimeUtcMillis)
        .arg(localTime)
        .arg(m_durationMillis);
}

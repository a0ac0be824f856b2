#pragma once

#include <QByteArray>
#include <QString>

// A meeting's start time and duration.
class DateTimeDuration {
public:
    DateTimeDuration() = default;
    DateTimeDuration(qint64 dateTimeUtcMillis, qint64 durationMillis);

    bool isNull() const { return m_isNull; }
    qint64 dateTimeUtcMillis() const { return m_dateTimeUtcMillis; }
    qint64 durationMillis() const { return m_durationMillis; }

    bool operator==(const DateTimeDuration& other) const = default;

    // Empty for the null value, otherwise the two numbers as 8 little-endian bytes each.
    QByteArray toByteArray() const;
    // The null value for empty bytes, and (logged) for any length but 16.
    static DateTimeDuration fromByteArray(const QByteArray& bytes);

    // The start also as local time, for people reading logs.
    QString toDebugString() const;

private:
    bool m_isNull = true;
    qint64 m_dateTimeUtcMillis = 0;
    qint64 m_durationMillis = 0;
};

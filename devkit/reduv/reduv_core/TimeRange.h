#pragma once

#include <QString>

// A period in UTC milliseconds since the epoch.
class TimeRange {
public:
    TimeRange() = default;
    TimeRange(qint64 start, qint64 end);

    bool isNull() const { return m_isNull; }
    qint64 start() const { return m_start; }
    qint64 end() const { return m_end; }

    QString toString() const;

private:
    bool m_isNull = true;
    qint64 m_start = 0;
    qint64 m_end = 0;
};

#pragma once

#include <QList>

class PingScore;

// The last round-trip times in ms that one client session reported, oldest first.
class PingTimeHistory {
public:
    static constexpr qsizetype kMaxCount = 64;

    // Drops the oldest times beyond the last kMaxCount.
    void append(qint16 timeInMillis);
    // The newest count times, oldest first; all for a count past the number held, none for
    // a count of 0 or less.
    QList<qint16> last(int count) const;
    // Truncating integer averages of the times and of the steps between neighbours.
    PingScore pingScore() const;
    void clear() { m_times.clear(); }

    const QList<qint16>& times() const { return m_times; }

private:
    QList<qint16> m_times;
};

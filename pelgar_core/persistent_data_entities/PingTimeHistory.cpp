#include "PingTimeHistory.h"

#include "PingScore.h"

#include <cstdlib>
#include <limits>

namespace {

// Averages of times that clients report may lie outside 16 bits (the steps between -30000
// and 30000 average to 60000); they saturate rather than wrap to the opposite sign.
qint16 saturatedToInt16(qint32 value)
{
    constexpr qint32 kMin = std::numeric_limits<qint16>::min();
    constexpr qint32 kMax = std::numeric_limits<qint16>::max();
    return qint16(value < kMin ? kMin : (value > kMax ? kMax : value));
}

} // namespace

void PingTimeHistory::append(qint16 timeInMillis)
{
    m_times.append(timeInMillis);
    if (m_times.size() > kMaxCount) {
        m_times.remove(0, m_times.size() - kMaxCount);
    }
}

QList<qint16> PingTimeHistory::last(int count) const
{
    if (count <= 0) {
        return {};
    }
    return count >= m_times.size() ? m_times : m_times.mid(m_times.size() - count);
}

PingScore PingTimeHistory::pingScore() const
{
    const qint32 count = qint32(m_times.size());
    if (count == 0) {
        return PingScore(0, 0);
    }
    // At most 64 times of 16 bits, so neither sum can leave 32 bits.
    qint32 timeSum = 0;
    qint32 stepSum = 0;
    for (qint32 i = 0; i < count; ++i) {
        timeSum += m_times.at(i);
        if (i > 0) {
            stepSum += std::abs(qint32(m_times.at(i)) - qint32(m_times.at(i - 1)));
        }
    }
    const qint32 jitter = count == 1 ? 0 : stepSum / (count - 1);
    return PingScore(saturatedToInt16(timeSum / count), saturatedToInt16(jitter));
}

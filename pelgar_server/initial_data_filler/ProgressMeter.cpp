/*
 * Measures one batch at a time while keeping a running total: startTick resets the clock and the
 * batch count, but not the total.
 */
#include "ProgressMeter.h"

#include "StringUtil.h"

namespace initial_data_filler_impl {

namespace {

constexpr qint64 kBatchDurationMsec = 1000;

} // namespace

ProgressMeter::ProgressMeter(const QString& name, int total)
    : m_name(name)
    , m_total(total)
{
}

void ProgressMeter::startTick()
{
    m_tickTimer.restart();
    m_createdThisTick = 0;
}

bool ProgressMeter::hasTickTimeLeft() const
{
    // A meter whose clock was never started reports time left.
    return !m_tickTimer.isValid() || m_tickTimer.elapsed() < kBatchDurationMsec;
}

void ProgressMeter::countOne()
{
    ++m_created;
    ++m_createdThisTick;
}

QString ProgressMeter::toString() const
{
    return toString(m_tickTimer.isValid() ? m_tickTimer.elapsed() : 0);
}

QString ProgressMeter::toString(qint64 elapsedMsec) const
{
    QString line = QString::number(m_created);
    // A total of 0 has no percentage, so that part is left out.
    if (m_total != 0) {
        line += QStringLiteral(" (") + StringUtil::toPercentString(m_created, m_total) + QLatin1Char(')');
    }
    line += QLatin1Char(' ') + m_name + QStringLiteral(" created;");
    // 500 entities in 1250 ms give 400/sec. At 0 ms the rate is left out, since it would divide by
    // zero.
    if (elapsedMsec != 0) {
        // In 64 bits: a batch of over two million entities would overflow 32.
        line += QLatin1Char(' ') + QString::number(qint64(m_createdThisTick) * 1000 / elapsedMsec)
            + QStringLiteral("/sec");
    }
    return line;
}

} // namespace initial_data_filler_impl

/*
 * Keeps one reading of the green clock and subtracts it from the current one.
 */
#include "GreenElapsedTimer.h"

#include "GreenTimerContext.h"

GreenElapsedTimer::GreenElapsedTimer()
    : m_start(GreenTimerContext::now())
{
}

void GreenElapsedTimer::restart()
{
    m_start = GreenTimerContext::now();
}

qint64 GreenElapsedTimer::elapsed() const
{
    return GreenTimerContext::now() - m_start;
}

/*
 * Serves the current time from a replaceable process-wide function, or from Qt's system clock
 * while none is set.
 */
#include "UtcClock.h"

#include <QDateTime>

#include <atomic>

namespace {
std::atomic<UtcClock::Clock> g_utcClock { nullptr };
}

qint64 UtcClock::nowMillis()
{
    // One load serves both the test and the call, so a concurrent reset to null cannot come
    // between them.
    if (const Clock clock = g_utcClock.load(std::memory_order_relaxed)) {
        return clock();
    }
    return QDateTime::currentMSecsSinceEpoch();
}

void UtcClock::setClock(Clock clock)
{
    g_utcClock.store(clock, std::memory_order_relaxed);
}

#pragma once

#include "UtcClock.h"

#include <QDateTime>

#include <atomic>

namespace server_test {

// The server core's wall clock stands still, from the real reading, until the test moves it;
// the system clock comes back when this goes.
class FrozenUtcClock {
public:
    FrozenUtcClock()
    {
        s_now = QDateTime::currentMSecsSinceEpoch();
        UtcClock::setClock(&FrozenUtcClock::now);
    }
    ~FrozenUtcClock() { UtcClock::setClock(nullptr); }
    FrozenUtcClock(const FrozenUtcClock&) = delete;
    FrozenUtcClock& operator=(const FrozenUtcClock&) = delete;

    static void advance(qint64 msec) { s_now += msec; }
    static qint64 now() { return s_now.load(); }

private:
    static inline std::atomic<qint64> s_now { 0 };
};

} // namespace server_test

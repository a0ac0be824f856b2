#pragma once

#include <QtGlobal>

// Wall-clock milliseconds since the epoch (UTC) as the server core reads them for call and
// video timing, so that a test can stand in its own clock.
class UtcClock {
public:
    static qint64 nowMillis();

    using Clock = qint64 (*)();
    // For tests; nullptr restores the system clock.
    static void setClock(Clock clock);
};

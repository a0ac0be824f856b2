#pragma once

#include <QtGlobal>

class QDebug;

// Lets a line that any sender can provoke be logged at most once per interval; the lines held
// back in between are counted and handed to the next one that passes, so the log shows how
// many there were without growing with them.
class LogRateLimiter {
public:
    explicit LogRateLimiter(qint64 intervalMsec = 1000);

    // True when the line may be logged now, with *suppressed set to the lines held back since
    // the last one that passed. Uses the monotonic clock.
    bool allow(qint64* suppressed);
    // The same at a given point of a monotonic clock in milliseconds.
    bool allowAt(qint64 nowMsec, qint64* suppressed);

    // Ends a line that passed with the count of those held back before it, if there were any.
    static void noteSuppressed(QDebug& line, qint64 suppressed);

private:
    const qint64 m_intervalMsec;
    qint64 m_lastAllowedMsec = 0;
    bool m_hasAllowed = false;
    qint64 m_suppressed = 0;
};

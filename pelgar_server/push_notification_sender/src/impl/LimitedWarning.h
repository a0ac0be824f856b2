#pragma once

#include "LogRateLimiter.h"

#include <QDebug>

namespace push_notification_sender_impl {

// A warning line that passes the limiter, ending with the count of those held back; the text is
// made only for a line that passes, for a burst drops thousands at once.
template <typename Text> void warnLimited(LogRateLimiter* limiter, const Text& text)
{
    qint64 suppressed = 0;
    if (limiter->allow(&suppressed)) {
        QDebug line = qWarning();
        line.noquote() << text();
        LogRateLimiter::noteSuppressed(line, suppressed);
    }
}

} // namespace push_notification_sender_impl

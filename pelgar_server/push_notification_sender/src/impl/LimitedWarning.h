#pragma once

#include "LogRateLimiter.h"

#include <QDebug>

namespace push_notification_sender_impl {

// A warning line that passes the limiter, ending with the count of those held back; the text is
// made only for a line that is written, for a burst drops thousands at once. The text holds
// copies of what it tells: it may be made when the limiter's interval ends.
template <typename Text> void warnLimited(LogRateLimiter* limiter, Text text)
{
    limiter->passLine(QtWarningMsg, [text = std::move(text)](QDebug& line) { line.noquote() << text(); });
}

} // namespace push_notification_sender_impl

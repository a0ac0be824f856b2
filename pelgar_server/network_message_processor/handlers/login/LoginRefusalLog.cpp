/*
 * Puts a common prefix before the reason and leaves it to the caller's limiter whether the line is
 * written.
 */
#include "handlers/login/LoginRefusalLog.h"

#include "LogRateLimiter.h"

#include <QDebug>

namespace network_message_processor_impl {

void warnLoginRefused(LogRateLimiter& limiter, const QString& reason)
{
    limiter.passLine(
        QtWarningMsg, [reason](QDebug& line) { line.noquote() << QStringLiteral("Login refused: ") + reason; });
}

} // namespace network_message_processor_impl

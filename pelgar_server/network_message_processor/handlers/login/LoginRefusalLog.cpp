#include "handlers/login/LoginRefusalLog.h"

#include "LogRateLimiter.h"

#include <QDebug>

namespace network_message_processor_impl {

void warnLoginRefused(LogRateLimiter& limiter, const QString& reason)
{
    qint64 suppressed = 0;
    if (limiter.allow(&suppressed)) {
        QDebug line = qWarning().noquote();
        line << QStringLiteral("Login refused: ") + reason;
        LogRateLimiter::noteSuppressed(line, suppressed);
    }
}

} // namespace network_message_processor_impl

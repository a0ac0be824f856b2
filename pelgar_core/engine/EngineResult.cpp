#include "EngineResult.h"

#include "LogRateLimiter.h"

#include <QDebug>

EngineResult EngineResult::refusedAndLogged(const QString& reason, std::source_location caller)
{
    // noquote() keeps QDebug from wrapping the reason in quotation marks and escaping it.
    LogRateLimiter::atPlace(caller)->passLine(QtCriticalMsg, [reason](QDebug& line) { line.noquote() << reason; });
    // Returned whether or not the limiter let the log line through.
    return refused(reason);
}

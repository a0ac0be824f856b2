#include "EngineResult.h"
#include "LogRateLimiter.h"

#include <QDebug>

EngineResult EngineResult::refusedAndLogged(const QString& reason)
{
    REDUV_LIMITED_CRITICAL().noquote() << reason;
    return refused(reason);
}

#include "EngineResult.h"

#include <QDebug>

EngineResult EngineResult::refusedAndLogged(const QString& reason)
{
    qCritical().noquote() << reason;
    return refused(reason);
}

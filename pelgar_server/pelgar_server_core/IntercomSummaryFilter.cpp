/*
 * Returns the given summary unchanged, without consulting the engine.
 */
#include "IntercomSummaryFilter.h"

#include "UserIntercomSummary.h"

UserIntercomSummary filterIntercomSummaryByPermissions(Engine* engine, const UserIntercomSummary& summary)
{
    Q_UNUSED(engine);
    return summary;
}

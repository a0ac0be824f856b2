/*
 * Names the account states and decides which state may follow which.
 */
#include "UserStatus.h"
#include "LogRateLimiter.h"

#include <QDebug>

const EnumerationTable& UserStatus::table()
{
    static const EnumerationTable table("UserStatus",
        {
            { Active, "Active" },
            { Suspended, "Suspended" },
            { DeletionInProgress, "DeletionInProgress" },
        },
        Suspended, EnumerationTable::kUnexpectedIntValue);
    return table;
}

bool UserStatus::isTransitionAllowed(Value newValue) const
{
    // Staying in the same state is refused for all three. An account in deletion can only become
    // Suspended, and reaches Active from there in a second step.
    switch (newValue) {
    case Active:
        return value() == Suspended;
    case Suspended:
        return value() == Active || value() == DeletionInProgress;
    case DeletionInProgress:
        return value() == Active || value() == Suspended;
    }
    // Reached only by a number cast to Value that is none of the enumerators.
    REDUV_LIMITED_CRITICAL() << "Unexpected newValue:" << int(newValue);
    return false;
}

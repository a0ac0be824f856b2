/*
 * Names the three permission states and combines two layers of them.
 */
#include "PermissionState.h"

const EnumerationTable& PermissionState::table()
{
    static const EnumerationTable table("PermissionState",
        {
            { Denied, "Denied" },
            { Granted, "Granted" },
            { Inherited, "Inherited" },
        },
        Inherited, EnumerationTable::kUnexpectedIntValue);
    return table;
}

PermissionState PermissionState::overriddenBy(const PermissionState& other) const
{
    // Denied overridden by Granted gives Granted; Granted overridden by Inherited stays Granted.
    return other.value() == Inherited ? *this : other;
}

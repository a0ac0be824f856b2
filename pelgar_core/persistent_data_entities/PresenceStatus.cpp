/*
 * Supplies the names of the status values from one table, built on the first call and shared by
 * all later ones.
 */
#include "PresenceStatus.h"

const EnumerationTable& PresenceStatus::table()
{
    // Has one row for each enum value; a new value needs its row here too.
    static const EnumerationTable table("PresenceStatus",
        {
            { Undefined, "Undefined" },
            { Offline, "Offline" },
            { Available, "Available" },
            { Away, "Away" },
            { BusyWorking, "BusyWorking" },
            { Sleeping, "Sleeping" },
            { BusyMeeting, "BusyMeeting" },
        },
        Undefined, EnumerationTable::kUnexpectedIntValue, EnumerationTable::kUnhandledCase);
    return table;
}

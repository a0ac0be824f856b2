/*
 * Supplies the names and the fallback for the call end reasons.
 */
#include "CallEndReason.h"

const EnumerationTable& CallEndReason::table()
{
    // A new enumerator needs a row here too. A number without one, such as 7, is undefined and
    // falls back to Failed.
    static const EnumerationTable table("CallEndReason",
        {
            { Failed, "Failed" },
            { RemoteEnded, "RemoteEnded" },
            { Canceled, "Canceled" },
            { Declined, "Declined" },
            { AnsweredElsewhere, "AnsweredElsewhere" },
            { DeclinedElsewhere, "DeclinedElsewhere" },
            { Unanswered, "Unanswered" },
        },
        Failed, "Unexpected CallEndReason value:", "Unhandled m_value:");
    return table;
}

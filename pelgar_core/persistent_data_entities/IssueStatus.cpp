/*
 * Supplies the status names and the set of all statuses, each built on first use and shared by
 * later calls.
 */
#include "IssueStatus.h"

const EnumerationTable& IssueStatus::table()
{
    // The entries cover 1 to 5 and 7; the number 6 has none.
    static const EnumerationTable table("IssueStatus",
        {
            { Backlog, "Backlog" },
            { ToDo, "ToDo" },
            { InProgress, "InProgress" },
            { ToVerify, "ToVerify" },
            { Done, "Done" },
            { Declined, "Declined" },
        },
        Backlog, EnumerationTable::kUnexpectedValue);
    return table;
}

const FlatSet<IssueStatus>& IssueStatus::values()
{
    static const FlatSet<IssueStatus> values(Enumeration::values());
    return values;
}

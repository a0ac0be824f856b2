/*
 * Supplies the issue type names and the set of all types, each a function-local static built on
 * first use, so the returned references stay valid between calls.
 */
#include "IssueType.h"

const EnumerationTable& IssueType::table()
{
    static const EnumerationTable table("IssueType",
        {
            { Task, "Task" },
            { Subtask, "Subtask" },
            { Bug, "Bug" },
            { Epic, "Epic" },
            { Story, "Story" },
            { FeatureRequest, "FeatureRequest" },
            { MergeRequest, "MergeRequest" },
        },
        Task, EnumerationTable::kUnexpectedValue);
    return table;
}

const FlatSet<IssueType>& IssueType::values()
{
    static const FlatSet<IssueType> values(Enumeration::values());
    return values;
}

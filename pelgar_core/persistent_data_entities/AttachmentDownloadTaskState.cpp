/*
 * Ties each download state to its name in a table built once, on the first call, with Active as
 * the fallback.
 */
#include "AttachmentDownloadTaskState.h"

const EnumerationTable& AttachmentDownloadTaskState::table()
{
    static const EnumerationTable table("AttachmentDownloadTaskState",
        {
            { Active, "Active" },
            { Paused, "Paused" },
            { Completed, "Completed" },
        },
        Active, EnumerationTable::kUnexpectedValue);
    return table;
}

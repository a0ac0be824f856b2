/*
 * Ties the two upload states to their names in a table built once, with Active as the fallback.
 */
#include "AttachmentUploadTaskState.h"

const EnumerationTable& AttachmentUploadTaskState::table()
{
    static const EnumerationTable table("AttachmentUploadTaskState",
        {
            { Active, "Active" },
            { Paused, "Paused" },
        },
        Active, EnumerationTable::kUnexpectedValue);
    return table;
}

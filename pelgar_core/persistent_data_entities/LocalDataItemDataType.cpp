/*
 * Gives each kind of stored blob its name, Undefined included, from one table built on the first
 * call and shared afterwards.
 */
#include "LocalDataItemDataType.h"

const EnumerationTable& LocalDataItemDataType::table()
{
    static const EnumerationTable table("LocalDataItemDataType",
        {
            { Undefined, "Undefined" },
            { TextMessagesReadTimestamps, "TextMessagesReadTimestamps" },
            { StorageCache, "StorageCache" },
            { PendingChatHistoryClearing, "PendingChatHistoryClearing" },
        },
        Undefined, EnumerationTable::kUnexpectedValue);
    return table;
}

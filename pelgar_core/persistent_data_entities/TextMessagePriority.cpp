#include "TextMessagePriority.h"

const EnumerationTable& TextMessagePriority::table()
{
    static const EnumerationTable table("TextMessagePriority",
        {
            { Blocker, "Blocker" },
            { Critical, "Critical" },
            { High, "High" },
            { Normal, "Normal" },
            { Low, "Low" },
            { Trivial, "Trivial" },
        },
        Normal, EnumerationTable::kUnexpectedValue);
    return table;
}

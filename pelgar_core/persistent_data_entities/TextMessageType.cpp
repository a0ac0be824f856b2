#include "TextMessageType.h"

const EnumerationTable& TextMessageType::table()
{
    static const EnumerationTable table("TextMessageType",
        {
            { Regular, "Regular" },
            { Issue, "Issue" },
            { Meeting, "Meeting" },
        },
        Regular, EnumerationTable::kUnexpectedValue);
    return table;
}

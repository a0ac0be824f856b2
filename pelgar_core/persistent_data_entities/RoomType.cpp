/*
 * Names both room types in one table, built on the first call and shared afterwards.
 */
#include "RoomType.h"

const EnumerationTable& RoomType::table()
{
    static const EnumerationTable table("RoomType",
        {
            { Private, "Private" },
            { Public, "Public" },
        },
        Private, EnumerationTable::kUnexpectedValue);
    return table;
}

/*
 * Pairs each video format with its name in one table, which is built on the first call and shared
 * by later ones.
 */
#include "VideoCodingFormat.h"

const EnumerationTable& VideoCodingFormat::table()
{
    static const EnumerationTable table("VideoCodingFormat",
        {
            { Undefined, "Undefined" },
            { H264, "H264" },
            { H265, "H265" },
            { VP9, "VP9" },
            { AV1, "AV1" },
        },
        Undefined, EnumerationTable::kUnexpectedIntValue, EnumerationTable::kUnhandledCase,
        EnumerationTable::FromIntLocation::Omitted);
    return table;
}

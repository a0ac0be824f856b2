/*
 * Names the kinds of client, with Unknown as the fallback, and tells mobile ones from the rest.
 */
#include "ClientType.h"

const EnumerationTable& ClientType::table()
{
    static const EnumerationTable table("ClientType",
        {
            { Unknown, "Unknown" },
            { Windows, "Windows" },
            { MacOS, "MacOS" },
            { LinuxDesktop, "LinuxDesktop" },
            { Android, "Android" },
            { iOS, "iOS" },
            { Web, "Web" },
        },
        Unknown, EnumerationTable::kUnexpectedIntValue);
    return table;
}

bool ClientType::isMobile() const
{
    // Web and Unknown count as not mobile, even if the browser runs on a phone.
    return value() == Android || value() == iOS;
}

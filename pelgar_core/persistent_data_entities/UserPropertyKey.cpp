/*
 * Supplies the table that pairs each key value with its name. It is built on the first call and
 * then shared. A new enumerator needs its own row here.
 */
#include "UserPropertyKey.h"

const EnumerationTable& UserPropertyKey::table()
{
    // Undefined appears twice: as a row with a name, and again after the rows as a separate
    // argument of the table.
    static const EnumerationTable table("UserPropertyKey",
        {
            { Undefined, "Undefined" },
            { Title, "Title" },
            { FirstName, "FirstName" },
            { MiddleName, "MiddleName" },
            { LastName, "LastName" },
            { Nickname, "Nickname" },
            { DateOfBirth, "DateOfBirth" },
            { JobTitle, "JobTitle" },
            { JobDepartment, "JobDepartment" },
            { JobDescription, "JobDescription" },
            { PhoneNumbers, "PhoneNumbers" },
            { EmailAddresses, "EmailAddresses" },
            { SocialProfileUrls, "SocialProfileUrls" },
            { PostalAddresses, "PostalAddresses" },
            { PersonalGlobalPermissions, "PersonalGlobalPermissions" },
            { IsUserForcedToChangeItsPassword, "IsUserForcedToChangeItsPassword" },
            { IsUserFromDirectoryServer, "IsUserFromDirectoryServer" },
            { UserAvatar, "UserAvatar" },
        },
        Undefined, EnumerationTable::kUnexpectedIntValue);
    return table;
}

/*
 * Maps each login status to its name for the shared Enumeration code.
 */
#include "LoginResponseStatus.h"

const EnumerationTable& LoginResponseStatus::table()
{
    // Each enumerator needs a row here, so a new status must be added in both places. UnknownError
    // and kUnexpectedValue are handed over after the rows as the table's settings for values and
    // names outside it.
    static const EnumerationTable table("LoginResponseStatus",
        {
            { Success, "Success" },
            { NoSuchUserError, "NoSuchUserError" },
            { InvalidPasswordError, "InvalidPasswordError" },
            { UnknownError, "UnknownError" },
            { AccountIsNotActiveError, "AccountIsNotActiveError" },
            { DirectoryServerInvalidCredentialsError, "DirectoryServerInvalidCredentialsError" },
            { DirectoryServerUnavailableError, "DirectoryServerUnavailableError" },
            { DirectoryServerMisconfigurationError, "DirectoryServerMisconfigurationError" },
            { DirectoryServerDuplicateUsersError, "DirectoryServerDuplicateUsersError" },
            { DirectoryServerUserSearchError, "DirectoryServerUserSearchError" },
            { DirectoryServerUnsupportedUserNameError, "DirectoryServerUnsupportedUserNameError" },
        },
        UnknownError, EnumerationTable::kUnexpectedValue);
    return table;
}

/*
 * Gives each self-registration result its name and sets the value that stands in for undefined
 * numbers.
 */
#include "UserSelfRegistrationError.h"

namespace client_server_protocol {

const EnumerationTable& UserSelfRegistrationError::table()
{
    // Numbers 0 to 6 are defined; a 7 would read as UnspecifiedError. A new enumerator needs its
    // own row here.
    static const EnumerationTable table("UserSelfRegistrationError",
        {
            { NoError, "NoError" },
            { UserSelfRegistrationDisabled, "UserSelfRegistrationDisabled" },
            { InvalidUserName, "InvalidUserName" },
            { InvalidPassword, "InvalidPassword" },
            { EmailAddressVerificationFailed, "EmailAddressVerificationFailed" },
            { CannotCreateUserInDatabase, "CannotCreateUserInDatabase" },
            { UnspecifiedError, "UnspecifiedError" },
        },
        UnspecifiedError, EnumerationTable::kUnhandledCase);
    return table;
}

} // namespace client_server_protocol

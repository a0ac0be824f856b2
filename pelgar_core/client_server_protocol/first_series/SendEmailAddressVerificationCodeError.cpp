/*
 * Ties each outcome of sending a verification code to its number and name, and sets the fallback
 * for numbers that the enum does not define.
 */
#include "SendEmailAddressVerificationCodeError.h"

namespace client_server_protocol {

// Has one row for each of the nine enum values, 0 to 8, so a received 9 reads as UnspecifiedError.
// A value added to the enum needs a row here as well.
const EnumerationTable& SendEmailAddressVerificationCodeError::table()
{
    // "Username" with a lower-case n, as clients spell it.
    static const EnumerationTable table("SendEmailAddressVerificationCodeError",
        {
            { NoError, "NoError" },
            { UserSelfRegistrationDisabled, "UserSelfRegistrationDisabled" },
            { EmailAddressVerificationDisabled, "EmailAddressVerificationDisabled" },
            { UsernameIsAlreadyInUse, "UsernameIsAlreadyInUse" },
            { EmailAddressIsAlreadyInUse, "EmailAddressIsAlreadyInUse" },
            { InvalidSmtpServerOptions, "InvalidSmtpServerOptions" },
            { EmailSendingError, "EmailSendingError" },
            { TimedOut, "TimedOut" },
            { UnspecifiedError, "UnspecifiedError" },
        },
        UnspecifiedError, EnumerationTable::kUnhandledCase);
    return table;
}

} // namespace client_server_protocol

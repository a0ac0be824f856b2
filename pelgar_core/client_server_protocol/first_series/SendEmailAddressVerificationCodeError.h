#pragma once

#include "Enumeration.h"

namespace client_server_protocol {

// How the sending of an e-mail verification code ended. An undefined number reads as
// UnspecifiedError.
class SendEmailAddressVerificationCodeError : public Enumeration<SendEmailAddressVerificationCodeError, qint8> {
public:
    enum Value : qint8 {
        // The code was sent.
        NoError = 0,
        UserSelfRegistrationDisabled = 1,
        EmailAddressVerificationDisabled = 2,
        UsernameIsAlreadyInUse = 3,
        EmailAddressIsAlreadyInUse = 4,
        // The server's SMTP options do not allow sending.
        InvalidSmtpServerOptions = 5,
        EmailSendingError = 6,
        TimedOut = 7,
        UnspecifiedError = 8,
    };

    SendEmailAddressVerificationCodeError(Value value)
        : Enumeration(value)
    {
    }

private:
    friend class Enumeration<SendEmailAddressVerificationCodeError, qint8>;
    static const EnumerationTable& table();
};

} // namespace client_server_protocol

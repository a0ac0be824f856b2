#pragma once

#include "Enumeration.h"

namespace client_server_protocol {

// How a self-registration ended. An undefined number reads as UnspecifiedError.
class UserSelfRegistrationError : public Enumeration<UserSelfRegistrationError, qint8> {
public:
    enum Value : qint8 {
        // The account was created.
        NoError = 0,
        UserSelfRegistrationDisabled = 1,
        InvalidUserName = 2,
        InvalidPassword = 3,
        // The e-mail address and its code did not verify.
        EmailAddressVerificationFailed = 4,
        CannotCreateUserInDatabase = 5,
        UnspecifiedError = 6,
    };

    UserSelfRegistrationError(Value value)
        : Enumeration(value)
    {
    }

private:
    friend class Enumeration<UserSelfRegistrationError, qint8>;
    static const EnumerationTable& table();
};

} // namespace client_server_protocol

/*
 * Defines the login status as a one-byte enumeration, with its names kept in a separate table.
 */
#pragma once

#include "Enumeration.h"

// How a login ended, as the two login routines (local database, directory server) tell it.
class LoginResponseStatus : public Enumeration<LoginResponseStatus, qint8> {
public:
    // LoginResponse sends these numbers as an Int8, so existing ones must not change. The value 7
    // is unassigned.
    enum Value : qint8 {
        Success = 0,
        NoSuchUserError = 1,
        InvalidPasswordError = 2,
        UnknownError = 3,
        AccountIsNotActiveError = 4,
        DirectoryServerInvalidCredentialsError = 5,
        DirectoryServerUnavailableError = 6,
        DirectoryServerMisconfigurationError = 8,
        DirectoryServerDuplicateUsersError = 9,
        DirectoryServerUserSearchError = 10,
        DirectoryServerUnsupportedUserNameError = 11,
    };

    LoginResponseStatus(Value value)
        : Enumeration(value)
    {
    }

private:
    // Gives the base template access to the private table().
    friend class Enumeration<LoginResponseStatus, qint8>;
    static const EnumerationTable& table();
};

/*
 * Defines the numbers that identify the members of a user's profile in its byte form.
 */
#pragma once

#include "Enumeration.h"

class UserPropertyKey : public Enumeration<UserPropertyKey, qint16> {
public:
    /* These numbers end up in stored bytes, so an existing one must not be changed or reused. */
    enum Value : qint16 {
        Undefined = 0,
        Title = 1,
        FirstName = 2,
        MiddleName = 3,
        LastName = 4,
        Nickname = 5,
        DateOfBirth = 6,
        JobTitle = 7,
        JobDepartment = 8,
        JobDescription = 9,
        PhoneNumbers = 10,
        EmailAddresses = 11,
        SocialProfileUrls = 12,
        PostalAddresses = 13,
        PersonalGlobalPermissions = 14,
        IsUserForcedToChangeItsPassword = 15,
        IsUserFromDirectoryServer = 16,
        /* The field table of UserProperties has no row for this key. */
        UserAvatar = 17,
    };

    /* Not explicit, so a bare enumerator converts to a key. */
    UserPropertyKey(Value value)
        : Enumeration(value)
    {
    }

private:
    /* Lets the base class reach the private table(). */
    friend class Enumeration<UserPropertyKey, qint16>;
    static const EnumerationTable& table();
};

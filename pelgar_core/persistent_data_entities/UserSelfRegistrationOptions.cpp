/*
 * Holds the two self-registration switches and converts them to bytes and text through one field
 * table. Records from the full constructor are not null; a default-constructed one is.
 */
#include "UserSelfRegistrationOptions.h"

#include "FieldTable.h"

UserSelfRegistrationOptions::UserSelfRegistrationOptions(
    bool isUserSelfRegistrationEnabled, bool isEmailVerificationRequired)
    : m_isNull(false)
    , m_isUserSelfRegistrationEnabled(isUserSelfRegistrationEnabled)
    , m_isEmailVerificationRequired(isEmailVerificationRequired)
{
}

const UserSelfRegistrationOptions& UserSelfRegistrationOptions::defaultOptions()
{
    // Both switches are off, as in a null record, but isNull() is false, so callers can tell the
    // defaults from a failed read.
    static const UserSelfRegistrationOptions options(false, false);
    return options;
}

const FieldTable<UserSelfRegistrationOptions>& UserSelfRegistrationOptions::fields()
{
    using R = UserSelfRegistrationOptions;
    // The rows have no keys, so their order matters for the bytes. The null flag is named apart
    // from the rows and is not written as a value.
    static const FieldTable<R> table("UserSelfRegistrationOptions",
        {
            { &R::m_isUserSelfRegistrationEnabled, arg_item::Bool, "m_isUserSelfRegistrationEnabled" },
            { &R::m_isEmailVerificationRequired, arg_item::Bool, "m_isEmailVerificationRequired" },
        },
        { .nullFlag = &R::m_isNull, .log = FieldLog::ReaderError });
    return table;
}

QByteArray UserSelfRegistrationOptions::toByteArray() const
{
    return fields().toByteArray(*this);
}

UserSelfRegistrationOptions UserSelfRegistrationOptions::fromByteArray(const QByteArray& bytes)
{
    return fields().fromByteArray(bytes);
}

QString UserSelfRegistrationOptions::toString() const
{
    return fields().toString(*this);
}

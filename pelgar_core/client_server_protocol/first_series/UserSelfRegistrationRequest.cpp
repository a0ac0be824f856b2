/*
 * Carries the name, password, e-mail address and verification code of an account to be created, as
 * four strings. The table sends them in full but shortens the password and the code to their
 * lengths when the message is printed.
 */
#include "UserSelfRegistrationRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

UserSelfRegistrationRequest::UserSelfRegistrationRequest()
    : Request(kType)
{
}

UserSelfRegistrationRequest::UserSelfRegistrationRequest(qint32 requestId, const QString& userName,
    const QString& password, const QString& emailAddress, const QString& verificationCode)
    : Request(kType, requestId)
    , m_userName(userName)
    , m_password(password)
    , m_emailAddress(emailAddress)
    , m_verificationCode(verificationCode)
{
}

const MessageFields<UserSelfRegistrationRequest>& UserSelfRegistrationRequest::fields()
{
    using R = UserSelfRegistrationRequest;
    // All four items have one type, so a changed row order would not fail the read but put values
    // into the wrong members.
    static const MessageFields<R> fields({
        { &R::m_userName, arg_item::String, "m_userName" },
        { &R::m_password, arg_item::String, "m_password.size()", field_text::size },
        { &R::m_emailAddress, arg_item::String, "m_emailAddress" },
        { &R::m_verificationCode, arg_item::String, "m_verificationCode.size()", field_text::size },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(UserSelfRegistrationRequest)

} // namespace client_server_protocol

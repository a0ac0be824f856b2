/*
 * Carries a new account's name, password and profile, with the part that a client may omit placed
 * last.
 */
#include "CreateUserRequest.h"

#include "MessageFields.h"
#include "UserAccountItems.h"

namespace client_server_protocol {

CreateUserRequest::CreateUserRequest()
    : Request(kType)
{
}

CreateUserRequest::CreateUserRequest(
    qint32 requestId, const QString& userName, const QString& password, const UserProperties& userProperties)
    : Request(kType, requestId)
    , m_userName(userName)
    , m_password(password)
    , m_userProperties(userProperties)
{
}

const MessageFields<CreateUserRequest>& CreateUserRequest::fields()
{
    using R = CreateUserRequest;
    using client_server_protocol_impl::trailingUserPropertiesItem;
    // The size option affects the text only: an eight-character password prints as 8, while the
    // row still carries the whole string. The profile row must stay last, because a row behind it
    // would lose its place whenever the profile is absent.
    static const MessageFields<R> fields(
        {
            { &R::m_userName, arg_item::String, "m_userName" },
            { &R::m_password, arg_item::String, "m_password.length()", field_text::size },
            { &R::m_userProperties, trailingUserPropertiesItem, "m_userProperties.toString()" },
        },
        { .printsRequestId = false });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(CreateUserRequest)

} // namespace client_server_protocol

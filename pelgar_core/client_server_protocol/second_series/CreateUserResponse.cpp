/*
 * Builds the outcome of creating an account, with the user encoded by UserSerializer.
 */
#include "CreateUserResponse.h"

#include "CodecItems.h"
#include "MessageFields.h"
#include "UserSerializer.h"

namespace client_server_protocol {

CreateUserResponse::CreateUserResponse()
    : Response(kType)
{
}

// Success and refusal share this constructor, so the caller supplies a User in both cases. Nothing
// here checks that the error and the user agree.
CreateUserResponse::CreateUserResponse(qint32 requestId, const ResponseError& error, const User& createdUser)
    : Response(kType, requestId, error)
    , m_createdUser(createdUser)
{
}

const MessageFields<CreateUserResponse>& CreateUserResponse::fields()
{
    using R = CreateUserResponse;
    using client_server_protocol_impl::codecItem;
    using client_server_protocol_impl::UserSerializer;
    static const MessageFields<R> fields({
        { &R::m_createdUser, codecItem<UserSerializer, User>, "m_createdUser" },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(CreateUserResponse)

} // namespace client_server_protocol

/*
 * Implements an answer to a password change that carries the id of the user concerned next to the
 * request id and error in Response.
 */
#include "SetUserPasswordResponse.h"

#include "MessageFields.h"

namespace client_server_protocol {

SetUserPasswordResponse::SetUserPasswordResponse()
    : Response(kType)
{
}

SetUserPasswordResponse::SetUserPasswordResponse(qint32 requestId, const ResponseError& error, qint64 userId)
    : Response(kType, requestId, error)
    , m_userId(userId)
{
}

const MessageFields<SetUserPasswordResponse>& SetUserPasswordResponse::fields()
{
    using R = SetUserPasswordResponse;
    // The user id is the only item added here; the password is not part of the answer.
    static const MessageFields<R> fields({
        { &R::m_userId, arg_item::Int64, "m_userId" },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SetUserPasswordResponse)

} // namespace client_server_protocol

/*
 * Implements an answer that names a user besides the request id and error that Response holds.
 */
#include "SetUserNameResponse.h"

#include "MessageFields.h"

namespace client_server_protocol {

SetUserNameResponse::SetUserNameResponse()
    : Response(kType)
{
}

// The user id is taken together with the error, so an answer that reports a failure can still name
// its user.
SetUserNameResponse::SetUserNameResponse(qint32 requestId, const ResponseError& error, qint64 userId)
    : Response(kType, requestId, error)
    , m_userId(userId)
{
}

const MessageFields<SetUserNameResponse>& SetUserNameResponse::fields()
{
    using R = SetUserNameResponse;
    static const MessageFields<R> fields({
        { &R::m_userId, arg_item::Int64, "m_userId" },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SetUserNameResponse)

} // namespace client_server_protocol

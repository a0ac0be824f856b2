/*
 * Carries the id of an account and its new name, both described by one table that serves the
 * argument list and the text alike.
 */
#include "SetUserNameRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

SetUserNameRequest::SetUserNameRequest()
    : Request(kType)
{
}

SetUserNameRequest::SetUserNameRequest(qint32 requestId, qint64 userId, const QString& userName)
    : Request(kType, requestId)
    , m_userId(userId)
    , m_userName(userName)
{
}

const MessageFields<SetUserNameRequest>& SetUserNameRequest::fields()
{
    using R = SetUserNameRequest;
    // Id first, then name: both sides must agree on this order. The text shows the two fields but
    // not the request id.
    static const MessageFields<R> fields(
        {
            { &R::m_userId, arg_item::Int64, "m_userId" },
            { &R::m_userName, arg_item::String, "m_userName" },
        },
        { .printsRequestId = false });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SetUserNameRequest)

} // namespace client_server_protocol

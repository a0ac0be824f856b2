/*
 * Implements an answer whose whole content is the request id and error handed to Response, so its
 * own table stays empty.
 */
#include "SetTextMessagePriorityResponse.h"

#include "MessageFields.h"

namespace client_server_protocol {

SetTextMessagePriorityResponse::SetTextMessagePriorityResponse()
    : Response(kType)
{
}

SetTextMessagePriorityResponse::SetTextMessagePriorityResponse(qint32 requestId, const ResponseError& error)
    : Response(kType, requestId, error)
{
}

const MessageFields<SetTextMessagePriorityResponse>& SetTextMessagePriorityResponse::fields()
{
    using R = SetTextMessagePriorityResponse;
    // Built on the first call and shared by the later ones.
    static const MessageFields<R> fields({});
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SetTextMessagePriorityResponse)

} // namespace client_server_protocol

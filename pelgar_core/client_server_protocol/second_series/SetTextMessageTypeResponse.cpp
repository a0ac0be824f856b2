/*
 * Implements an answer that passes its request id and error on to Response and has no further
 * items.
 */
#include "SetTextMessageTypeResponse.h"

#include "MessageFields.h"

namespace client_server_protocol {

SetTextMessageTypeResponse::SetTextMessageTypeResponse()
    : Response(kType)
{
}

SetTextMessageTypeResponse::SetTextMessageTypeResponse(qint32 requestId, const ResponseError& error)
    : Response(kType, requestId, error)
{
}

const MessageFields<SetTextMessageTypeResponse>& SetTextMessageTypeResponse::fields()
{
    using R = SetTextMessageTypeResponse;
    // No rows: the state of this answer lives in the base class.
    static const MessageFields<R> fields({});
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SetTextMessageTypeResponse)

} // namespace client_server_protocol

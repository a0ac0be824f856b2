/*
 * Carries how a broadcast ended as a request id and a ResponseError; the empty table means that no
 * recipient or message id comes back with it.
 */
#include "BroadcastTextMessageResponse.h"

#include "MessageFields.h"

namespace client_server_protocol {

BroadcastTextMessageResponse::BroadcastTextMessageResponse()
    : Response(kType)
{
}

BroadcastTextMessageResponse::BroadcastTextMessageResponse(qint32 requestId, const ResponseError& error)
    : Response(kType, requestId, error)
{
}

const MessageFields<BroadcastTextMessageResponse>& BroadcastTextMessageResponse::fields()
{
    static const MessageFields<BroadcastTextMessageResponse> fields({});
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(BroadcastTextMessageResponse)

} // namespace client_server_protocol

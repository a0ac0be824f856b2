/*
 * Carries the outcome of sending a screen frame, holding nothing beyond what every Response has.
 */
#include "SendScreenVideoFrameResponse.h"

#include "MessageFields.h"

namespace client_server_protocol {

SendScreenVideoFrameResponse::SendScreenVideoFrameResponse()
    : Response(kType)
{
}

// The error is handed straight to the base, which is its only place here.
SendScreenVideoFrameResponse::SendScreenVideoFrameResponse(qint32 requestId, const ResponseError& error)
    : Response(kType, requestId, error)
{
}

const MessageFields<SendScreenVideoFrameResponse>& SendScreenVideoFrameResponse::fields()
{
    using R = SendScreenVideoFrameResponse;
    static const MessageFields<R> fields({});
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SendScreenVideoFrameResponse)

} // namespace client_server_protocol

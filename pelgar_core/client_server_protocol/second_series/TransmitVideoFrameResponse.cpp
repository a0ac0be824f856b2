/*
 * Acknowledges a video frame request with nothing beyond what the Response base carries.
 */
#include "TransmitVideoFrameResponse.h"

#include "MessageFields.h"

namespace client_server_protocol {

TransmitVideoFrameResponse::TransmitVideoFrameResponse()
    : Response(kType)
{
}

TransmitVideoFrameResponse::TransmitVideoFrameResponse(qint32 requestId)
    : Response(kType, requestId, ResponseError())
{
}

const MessageFields<TransmitVideoFrameResponse>& TransmitVideoFrameResponse::fields()
{
    using R = TransmitVideoFrameResponse;
    // The field list is empty and the error item is off, so this class adds no items of its own.
    static const MessageFields<R> fields({}, { .hasErrorItem = false });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(TransmitVideoFrameResponse)

} // namespace client_server_protocol

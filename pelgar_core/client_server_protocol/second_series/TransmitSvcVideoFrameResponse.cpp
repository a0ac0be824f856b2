/*
 * Answers a scalable video frame request with a single timestamp, supplied by the caller and not
 * read from a clock here.
 */
#include "TransmitSvcVideoFrameResponse.h"

#include "MessageFields.h"

namespace client_server_protocol {

TransmitSvcVideoFrameResponse::TransmitSvcVideoFrameResponse()
    : Response(kType)
{
}

// The request id goes to the base, which pairs the answer with its request.
TransmitSvcVideoFrameResponse::TransmitSvcVideoFrameResponse(qint32 requestId, qint64 serverUtcTimestampInMillis)
    : Response(kType, requestId, ResponseError())
    , m_serverUtcTimestampInMillis(serverUtcTimestampInMillis)
{
}

const MessageFields<TransmitSvcVideoFrameResponse>& TransmitSvcVideoFrameResponse::fields()
{
    using R = TransmitSvcVideoFrameResponse;
    // The error item is switched off, so this response has no way to report a failure.
    static const MessageFields<R> fields(
        {
            { &R::m_serverUtcTimestampInMillis, arg_item::Int64, "m_serverUtcTimestampInMillis" },
        },
        { .hasErrorItem = false });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(TransmitSvcVideoFrameResponse)

} // namespace client_server_protocol

/*
 * Returns the two timestamps of a ping through a field table without an error item.
 */
#include "PingResponse.h"

#include "MessageFields.h"

namespace client_server_protocol {

PingResponse::PingResponse()
    : Response(kType)
{
}

// The error is kept in this object but not written; both timestamps go out as 0.
PingResponse::PingResponse(qint32 requestId, const ResponseError& error)
    : Response(kType, requestId, error)
{
}

PingResponse::PingResponse(qint32 requestId, qint64 clientTimestampUtcInMillis, qint64 serverTimestampUtcInMillis)
    : Response(kType, requestId, ResponseError())
    , m_clientTimestampUtcInMillis(clientTimestampUtcInMillis)
    , m_serverTimestampUtcInMillis(serverTimestampUtcInMillis)
{
}

const MessageFields<PingResponse>& PingResponse::fields()
{
    using R = PingResponse;
    // The server timestamp is the third item after the request id and client timestamp. A response
    // of only two items is still read, with the server timestamp left at 0.
    static const MessageFields<R> fields(
        {
            { &R::m_clientTimestampUtcInMillis, arg_item::Int64, "m_clientTimestampUtcInMillis" },
            { &R::m_serverTimestampUtcInMillis, arg_item::Int64, "m_serverTimestampUtcInMillis",
                field::optionalFrom(3) },
        },
        { .hasErrorItem = false });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(PingResponse)

} // namespace client_server_protocol

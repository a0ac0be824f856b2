#include "PingRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

// Leaves both times at 0, the value the optional one keeps when it is not received.
PingRequest::PingRequest()
    : Request(kType)
{
}

PingRequest::PingRequest(qint32 requestId, qint64 clientTimestampUtcInMillis, qint16 previousRoundTripTimeInMillis)
    : Request(kType, requestId)
    , m_clientTimestampUtcInMillis(clientTimestampUtcInMillis)
    , m_previousRoundTripTimeInMillis(previousRoundTripTimeInMillis)
{
}

const MessageFields<PingRequest>& PingRequest::fields()
{
    using R = PingRequest;
    // The round trip time is read only when at least three items arrive, counting the request id.
    // A sender that stops after its timestamp sends two, and the time then stays 0.
    static const MessageFields<R> fields({
        { &R::m_clientTimestampUtcInMillis, arg_item::Int64, "m_clientTimestampUtcInMillis" },
        { &R::m_previousRoundTripTimeInMillis, arg_item::Int16, "m_previousRoundTripTimeInMillis",
            field::optionalFrom(3) },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(PingRequest)

} // namespace client_server_protocol

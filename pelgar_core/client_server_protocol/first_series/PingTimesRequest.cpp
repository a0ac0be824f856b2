/*
 * Carries one number, the limit on ping times, behind the request id.
 */
#include "PingTimesRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

PingTimesRequest::PingTimesRequest()
    : Request(kType)
{
}

PingTimesRequest::PingTimesRequest(qint32 requestId, qint32 maxPingTimesCount)
    : Request(kType, requestId)
    , m_maxPingTimesCount(maxPingTimesCount)
{
}

const MessageFields<PingTimesRequest>& PingTimesRequest::fields()
{
    using R = PingTimesRequest;
    // A single required row: unlike an optional one, it has no item count below which it may be
    // left out.
    static const MessageFields<R> fields({
        { &R::m_maxPingTimesCount, arg_item::Int32, "m_maxPingTimesCount" },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(PingTimesRequest)

} // namespace client_server_protocol

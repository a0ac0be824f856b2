/*
 * Carries the chosen presence status as a small number and remembers whether that number was a
 * known one.
 */
#include "SetPresenceStatusRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

SetPresenceStatusRequest::SetPresenceStatusRequest()
    : Request(kType)
{
}

SetPresenceStatusRequest::SetPresenceStatusRequest(qint32 requestId, PresenceStatus presenceStatus)
    : Request(kType, requestId)
    , m_presenceStatus(presenceStatus)
{
}

const MessageFields<SetPresenceStatusRequest>& SetPresenceStatusRequest::fields()
{
    using R = SetPresenceStatusRequest;
    // The status travels as 8 bits. The last argument names the member that records an undefined
    // number, so a reader can tell it from a status really sent as Undefined.
    static const MessageFields<R> fields({
        { &R::m_presenceStatus, arg_item::Int8, "m_presenceStatus.name()",
            field::undefinedFlag(&R::m_isPresenceStatusUndefined) },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SetPresenceStatusRequest)

} // namespace client_server_protocol

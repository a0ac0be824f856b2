/*
 * Carries a single flag, the sender's idle state, through a one-entry field table.
 */
#include "SetIdleStateRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

SetIdleStateRequest::SetIdleStateRequest()
    : Request(kType)
{
}

SetIdleStateRequest::SetIdleStateRequest(qint32 requestId, bool isIdleState)
    : Request(kType, requestId)
    , m_isIdleState(isIdleState)
{
}

const MessageFields<SetIdleStateRequest>& SetIdleStateRequest::fields()
{
    using R = SetIdleStateRequest;
    // The entry has no optional rule, so the flag is expected in the arguments of the request.
    static const MessageFields<R> fields({
        { &R::m_isIdleState, arg_item::Bool, "m_isIdleState" },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SetIdleStateRequest)

} // namespace client_server_protocol

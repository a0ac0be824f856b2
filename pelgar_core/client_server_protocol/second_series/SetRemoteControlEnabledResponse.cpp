/*
 * Implements an answer made of a request id and an error, both kept by Response, with no items of
 * its own.
 */
#include "SetRemoteControlEnabledResponse.h"

#include "MessageFields.h"

namespace client_server_protocol {

SetRemoteControlEnabledResponse::SetRemoteControlEnabledResponse()
    : Response(kType)
{
}

SetRemoteControlEnabledResponse::SetRemoteControlEnabledResponse(qint32 requestId, const ResponseError& error)
    : Response(kType, requestId, error)
{
}

const MessageFields<SetRemoteControlEnabledResponse>& SetRemoteControlEnabledResponse::fields()
{
    using R = SetRemoteControlEnabledResponse;
    // An item added to this answer would need its row here.
    static const MessageFields<R> fields({});
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SetRemoteControlEnabledResponse)

} // namespace client_server_protocol

/*
 * Answers a nudge with the request id and error of the base response alone.
 */
#include "SendNudgeResponse.h"

#include "MessageFields.h"

namespace client_server_protocol {

SendNudgeResponse::SendNudgeResponse()
    : Response(kType)
{
}

SendNudgeResponse::SendNudgeResponse(qint32 requestId, const ResponseError& error)
    : Response(kType, requestId, error)
{
}

const MessageFields<SendNudgeResponse>& SendNudgeResponse::fields()
{
    // No rows, as the class has no members; the outcome is wholly in the base class.
    static const MessageFields<SendNudgeResponse> fields({});
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SendNudgeResponse)

} // namespace client_server_protocol

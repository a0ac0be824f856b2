/*
 * Sends a response without fields of its own: the table is empty and keeps the default options,
 * and the outcome lies in the error passed to the constructor.
 */
#include "SendInviteResponse.h"

#include "MessageFields.h"

namespace client_server_protocol {

SendInviteResponse::SendInviteResponse()
    : Response(kType)
{
}

SendInviteResponse::SendInviteResponse(qint32 requestId, const ResponseError& error)
    : Response(kType, requestId, error)
{
}

const MessageFields<SendInviteResponse>& SendInviteResponse::fields()
{
    using R = SendInviteResponse;
    static const MessageFields<R> fields({});
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SendInviteResponse)

} // namespace client_server_protocol

/*
 * Describes a response that adds no fields of its own, so a refusal is told entirely by the
 * ResponseError that the second constructor passes to the base.
 */
#include "AcceptInviteResponse.h"

#include "MessageFields.h"

namespace client_server_protocol {

AcceptInviteResponse::AcceptInviteResponse()
    : Response(kType)
{
}

AcceptInviteResponse::AcceptInviteResponse(qint32 requestId, const ResponseError& error)
    : Response(kType, requestId, error)
{
}

const MessageFields<AcceptInviteResponse>& AcceptInviteResponse::fields()
{
    using R = AcceptInviteResponse;
    static const MessageFields<R> fields({});
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(AcceptInviteResponse)

} // namespace client_server_protocol

/*
 * Defines a request that names a room and the user who sent the invitation.
 */
#include "DeclineInviteRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

DeclineInviteRequest::DeclineInviteRequest()
    : Request(kType)
{
}

const MessageFields<DeclineInviteRequest>& DeclineInviteRequest::fields()
{
    using R = DeclineInviteRequest;
    // Both ids are Int64 items, so swapping the rows would still compile while changing their
    // order.
    static const MessageFields<R> fields({
        { &R::m_roomId, arg_item::Int64, "m_roomId" },
        { &R::m_senderUserId, arg_item::Int64, "m_senderUserId" },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(DeclineInviteRequest)

} // namespace client_server_protocol

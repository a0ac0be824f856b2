/*
 * Describes an invitation by room id and recipient id, in that wire order; both are Int64, so a
 * swap would compile and still change the meaning.
 */
#include "SendInviteRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

SendInviteRequest::SendInviteRequest()
    : Request(kType)
{
}

const MessageFields<SendInviteRequest>& SendInviteRequest::fields()
{
    using R = SendInviteRequest;
    static const MessageFields<R> fields({
        { &R::m_roomId, arg_item::Int64, "m_roomId" },
        { &R::m_recipientUserId, arg_item::Int64, "m_recipientUserId" },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SendInviteRequest)

} // namespace client_server_protocol

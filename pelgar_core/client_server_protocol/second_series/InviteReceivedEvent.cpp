/*
 * Describes a received invitation by its room and the sender's user id, both Int64 items of a
 * field table that is built once on first use.
 */
#include "InviteReceivedEvent.h"

#include "MessageFields.h"

namespace client_server_protocol {

InviteReceivedEvent::InviteReceivedEvent()
    : NetworkMessage(kType, true)
{
}

const MessageFields<InviteReceivedEvent>& InviteReceivedEvent::fields()
{
    using R = InviteReceivedEvent;
    static const MessageFields<R> fields({
        { &R::m_roomId, arg_item::Int64, "m_roomId" },
        { &R::m_senderUserId, arg_item::Int64, "m_senderUserId" },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(InviteReceivedEvent)

} // namespace client_server_protocol

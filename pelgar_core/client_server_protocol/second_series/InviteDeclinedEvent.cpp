/*
 * Describes a declined invitation by its room and the recipient's user id, both Int64 items of a
 * field table that is built once on first use.
 */
#include "InviteDeclinedEvent.h"

#include "MessageFields.h"

namespace client_server_protocol {

InviteDeclinedEvent::InviteDeclinedEvent()
    : NetworkMessage(kType, true)
{
}

const MessageFields<InviteDeclinedEvent>& InviteDeclinedEvent::fields()
{
    using R = InviteDeclinedEvent;
    static const MessageFields<R> fields({
        { &R::m_roomId, arg_item::Int64, "m_roomId" },
        { &R::m_recipientUserId, arg_item::Int64, "m_recipientUserId" },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(InviteDeclinedEvent)

} // namespace client_server_protocol

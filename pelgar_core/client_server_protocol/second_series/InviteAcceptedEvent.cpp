/*
 * Describes an accepted invitation by its room and recipient. No constructor takes these values,
 * so the field table is the way they get into the event.
 */
#include "InviteAcceptedEvent.h"

#include "MessageFields.h"

namespace client_server_protocol {

InviteAcceptedEvent::InviteAcceptedEvent()
    : NetworkMessage(kType, true)
{
}

const MessageFields<InviteAcceptedEvent>& InviteAcceptedEvent::fields()
{
    using R = InviteAcceptedEvent;
    static const MessageFields<R> fields({
        { &R::m_roomId, arg_item::Int64, "m_roomId" },
        { &R::m_recipientUserId, arg_item::Int64, "m_recipientUserId" },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(InviteAcceptedEvent)

} // namespace client_server_protocol

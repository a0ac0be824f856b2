/*
 * Defines the event that carries the basic private room permissions after a change. One
 * constructor starts with default permissions and the other takes the new ones; both give the base
 * class kType but opposite flags. The field table ties the single member to its checked record
 * item.
 */
#include "BasicPrivateRoomPermissionsChangedEvent.h"

#include "MessageFields.h"
#include "PermissionMessageItems.h"

namespace client_server_protocol {

BasicPrivateRoomPermissionsChangedEvent::BasicPrivateRoomPermissionsChangedEvent()
    : NetworkMessage(kType, true)
{
}

BasicPrivateRoomPermissionsChangedEvent::BasicPrivateRoomPermissionsChangedEvent(
    const RoomPermissions& basicPrivateRoomPermissions)
    : NetworkMessage(kType, false)
    , m_basicPrivateRoomPermissions(basicPrivateRoomPermissions)
{
}

const MessageFields<BasicPrivateRoomPermissionsChangedEvent>& BasicPrivateRoomPermissionsChangedEvent::fields()
{
    using R = BasicPrivateRoomPermissionsChangedEvent;
    using client_server_protocol_impl::checkedRecordItem;
    // The table lives until the program ends, so the returned reference stays valid for callers
    // that keep it.
    static const MessageFields<R> fields({
        { &R::m_basicPrivateRoomPermissions, checkedRecordItem<RoomPermissions>,
            "m_basicPrivateRoomPermissions.toString()" },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(BasicPrivateRoomPermissionsChangedEvent)

} // namespace client_server_protocol

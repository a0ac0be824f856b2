/*
 * Defines the event that carries the basic public room permissions after a change. The default
 * constructor leaves the record at its defaults and the other copies in the new one, each with its
 * own flag for the base class. Both forms share the one field table.
 */
#include "BasicPublicRoomPermissionsChangedEvent.h"

#include "MessageFields.h"
#include "PermissionMessageItems.h"

namespace client_server_protocol {

BasicPublicRoomPermissionsChangedEvent::BasicPublicRoomPermissionsChangedEvent()
    : NetworkMessage(kType, true)
{
}

BasicPublicRoomPermissionsChangedEvent::BasicPublicRoomPermissionsChangedEvent(
    const RoomPermissions& basicPublicRoomPermissions)
    : NetworkMessage(kType, false)
    , m_basicPublicRoomPermissions(basicPublicRoomPermissions)
{
}

const MessageFields<BasicPublicRoomPermissionsChangedEvent>& BasicPublicRoomPermissionsChangedEvent::fields()
{
    using R = BasicPublicRoomPermissionsChangedEvent;
    using client_server_protocol_impl::checkedRecordItem;
    // Initialised once, even when several threads make the first call together, as C++ guarantees
    // for a local static.
    static const MessageFields<R> fields({
        { &R::m_basicPublicRoomPermissions, checkedRecordItem<RoomPermissions>,
            "m_basicPublicRoomPermissions.toString()" },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(BasicPublicRoomPermissionsChangedEvent)

} // namespace client_server_protocol

/*
 * Declares a message that holds its own copy of one RoomPermissions record and offers it
 * read-only.
 */
#pragma once

#include "NetworkMessage.h"
#include "RoomPermissions.h"

namespace client_server_protocol {

// The basic permissions of public rooms, after a change.
class BasicPublicRoomPermissionsChangedEvent : public NetworkMessage {
    PELGAR_NETWORK_MESSAGE(BasicPublicRoomPermissionsChangedEvent)

    BasicPublicRoomPermissionsChangedEvent();
    // Being explicit, it keeps a bare RoomPermissions from turning into an event by implicit
    // conversion.
    explicit BasicPublicRoomPermissionsChangedEvent(const RoomPermissions& basicPublicRoomPermissions);

    const RoomPermissions& basicPublicRoomPermissions() const { return m_basicPublicRoomPermissions; }

private:
    RoomPermissions m_basicPublicRoomPermissions;
};

} // namespace client_server_protocol

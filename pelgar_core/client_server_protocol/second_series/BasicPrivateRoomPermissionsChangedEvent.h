/*
 * Declares a message with one RoomPermissions record, set at construction or through the field
 * table, as there is no setter.
 */
#pragma once

#include "NetworkMessage.h"
#include "RoomPermissions.h"

namespace client_server_protocol {

// The basic permissions of private rooms, after a change.
class BasicPrivateRoomPermissionsChangedEvent : public NetworkMessage {
    PELGAR_NETWORK_MESSAGE(BasicPrivateRoomPermissionsChangedEvent)

    BasicPrivateRoomPermissionsChangedEvent();
    explicit BasicPrivateRoomPermissionsChangedEvent(const RoomPermissions& basicPrivateRoomPermissions);

    // Refers into the event, so copy the record if it must outlive the event.
    const RoomPermissions& basicPrivateRoomPermissions() const { return m_basicPrivateRoomPermissions; }

private:
    RoomPermissions m_basicPrivateRoomPermissions;
};

} // namespace client_server_protocol

#pragma once

#include "Request.h"
#include "RoomPermissions.h"

namespace client_server_protocol {

// Replaces the basic permissions of public rooms; bytes of no permission record fail the
// request.
class SetBasicPublicRoomPermissionsRequest : public Request {
    PELGAR_NETWORK_MESSAGE(SetBasicPublicRoomPermissionsRequest)

    SetBasicPublicRoomPermissionsRequest();
    SetBasicPublicRoomPermissionsRequest(qint32 requestId, const RoomPermissions& basicPublicRoomPermissions);

    const RoomPermissions& basicPublicRoomPermissions() const { return m_basicPublicRoomPermissions; }

private:
    RoomPermissions m_basicPublicRoomPermissions;
};

} // namespace client_server_protocol

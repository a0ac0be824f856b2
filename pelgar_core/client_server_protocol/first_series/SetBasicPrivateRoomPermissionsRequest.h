#pragma once

#include "Request.h"
#include "RoomPermissions.h"

namespace client_server_protocol {

// Replaces the basic permissions of private rooms; bytes of no permission record fail the
// request.
class SetBasicPrivateRoomPermissionsRequest : public Request {
    PELGAR_NETWORK_MESSAGE(SetBasicPrivateRoomPermissionsRequest)

    SetBasicPrivateRoomPermissionsRequest();
    SetBasicPrivateRoomPermissionsRequest(qint32 requestId, const RoomPermissions& basicPrivateRoomPermissions);

    const RoomPermissions& basicPrivateRoomPermissions() const { return m_basicPrivateRoomPermissions; }

private:
    RoomPermissions m_basicPrivateRoomPermissions;
};

} // namespace client_server_protocol

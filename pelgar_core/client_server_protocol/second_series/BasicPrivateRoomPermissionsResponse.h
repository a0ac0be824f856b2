#pragma once

#include "Response.h"
#include "RoomPermissions.h"

namespace client_server_protocol {

// The basic permissions of private rooms. Travels without its error item.
class BasicPrivateRoomPermissionsResponse : public Response {
    PELGAR_NETWORK_MESSAGE(BasicPrivateRoomPermissionsResponse)

    BasicPrivateRoomPermissionsResponse();
    BasicPrivateRoomPermissionsResponse(qint32 requestId, const RoomPermissions& basicPrivateRoomPermissions);

    const RoomPermissions& basicPrivateRoomPermissions() const { return m_basicPrivateRoomPermissions; }

private:
    RoomPermissions m_basicPrivateRoomPermissions;
};

} // namespace client_server_protocol

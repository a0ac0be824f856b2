#pragma once

#include "Response.h"
#include "RoomPermissions.h"

namespace client_server_protocol {

// The basic permissions of public rooms. Travels without its error item.
class BasicPublicRoomPermissionsResponse : public Response {
    PELGAR_NETWORK_MESSAGE(BasicPublicRoomPermissionsResponse)

    BasicPublicRoomPermissionsResponse();
    BasicPublicRoomPermissionsResponse(qint32 requestId, const RoomPermissions& basicPublicRoomPermissions);

    const RoomPermissions& basicPublicRoomPermissions() const { return m_basicPublicRoomPermissions; }

private:
    RoomPermissions m_basicPublicRoomPermissions;
};

} // namespace client_server_protocol

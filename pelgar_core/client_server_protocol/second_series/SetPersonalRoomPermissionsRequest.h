#pragma once

#include "Request.h"
#include "Response.h"
#include "RoomPermissions.h"

namespace client_server_protocol {

// Sets one user's own permissions in one room. The user travels before the room; the text
// names the room first.
class SetPersonalRoomPermissionsRequest : public Request {
    PELGAR_NETWORK_MESSAGE(SetPersonalRoomPermissionsRequest)

    SetPersonalRoomPermissionsRequest();

    qint64 userId() const { return m_userId; }
    qint64 roomId() const { return m_roomId; }
    const RoomPermissions& personalRoomPermissions() const { return m_personalRoomPermissions; }
    // Whether a permission state number read was undefined (the record holds Inherited there).
    bool hasUndefinedPermissionState() const { return m_hasUndefinedPermissionState; }

private:
    qint64 m_userId = 0;
    qint64 m_roomId = 0;
    RoomPermissions m_personalRoomPermissions;
    bool m_hasUndefinedPermissionState = false;
};

// The outcome of setting a user's personal permissions in a room.
class SetPersonalRoomPermissionsResponse : public Response {
    PELGAR_NETWORK_MESSAGE(SetPersonalRoomPermissionsResponse)

    SetPersonalRoomPermissionsResponse();
    SetPersonalRoomPermissionsResponse(qint32 requestId, const ResponseError& error);
};

} // namespace client_server_protocol

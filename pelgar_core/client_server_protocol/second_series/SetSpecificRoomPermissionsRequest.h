#pragma once

#include "Request.h"
#include "Response.h"
#include "RoomPermissions.h"

namespace client_server_protocol {

// Sets one room's own permissions, which override the basic ones of its kind.
class SetSpecificRoomPermissionsRequest : public Request {
    PELGAR_NETWORK_MESSAGE(SetSpecificRoomPermissionsRequest)

    SetSpecificRoomPermissionsRequest();

    qint64 roomId() const { return m_roomId; }
    const RoomPermissions& specificRoomPermissions() const { return m_specificRoomPermissions; }
    // Whether a permission state number read was undefined (the record holds Inherited there).
    bool hasUndefinedPermissionState() const { return m_hasUndefinedPermissionState; }

private:
    qint64 m_roomId = 0;
    RoomPermissions m_specificRoomPermissions;
    bool m_hasUndefinedPermissionState = false;
};

// The outcome of setting one room's own permissions.
class SetSpecificRoomPermissionsResponse : public Response {
    PELGAR_NETWORK_MESSAGE(SetSpecificRoomPermissionsResponse)

    SetSpecificRoomPermissionsResponse();
    SetSpecificRoomPermissionsResponse(qint32 requestId, const ResponseError& error);
};

} // namespace client_server_protocol

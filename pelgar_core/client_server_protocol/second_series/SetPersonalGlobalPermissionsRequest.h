#pragma once

#include "GlobalPermissions.h"
#include "Request.h"
#include "Response.h"

namespace client_server_protocol {

// Sets one user's own global permissions, over the basic ones.
class SetPersonalGlobalPermissionsRequest : public Request {
    PELGAR_NETWORK_MESSAGE(SetPersonalGlobalPermissionsRequest)

    SetPersonalGlobalPermissionsRequest();

    qint64 userId() const { return m_userId; }
    const GlobalPermissions& personalGlobalPermissions() const { return m_personalGlobalPermissions; }
    // Whether a permission state number read was undefined (the record holds Inherited there).
    bool hasUndefinedPermissionState() const { return m_hasUndefinedPermissionState; }

private:
    qint64 m_userId = 0;
    GlobalPermissions m_personalGlobalPermissions;
    bool m_hasUndefinedPermissionState = false;
};

// The outcome of setting a user's personal global permissions.
class SetPersonalGlobalPermissionsResponse : public Response {
    PELGAR_NETWORK_MESSAGE(SetPersonalGlobalPermissionsResponse)

    SetPersonalGlobalPermissionsResponse();
    SetPersonalGlobalPermissionsResponse(qint32 requestId, const ResponseError& error);
};

} // namespace client_server_protocol

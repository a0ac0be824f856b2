#pragma once

#include "GlobalPermissions.h"
#include "Request.h"

namespace client_server_protocol {

// Replaces the basic global permissions. The record may come in the older two-flag form;
// bytes of no permission record fail the request.
class SetBasicGlobalPermissionsRequest : public Request {
    PELGAR_NETWORK_MESSAGE(SetBasicGlobalPermissionsRequest)

    SetBasicGlobalPermissionsRequest();
    SetBasicGlobalPermissionsRequest(qint32 requestId, const GlobalPermissions& basicGlobalPermissions);

    const GlobalPermissions& basicGlobalPermissions() const { return m_basicGlobalPermissions; }

private:
    GlobalPermissions m_basicGlobalPermissions;
};

} // namespace client_server_protocol

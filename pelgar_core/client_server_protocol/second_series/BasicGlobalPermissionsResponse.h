#pragma once

#include "GlobalPermissions.h"
#include "Response.h"

namespace client_server_protocol {

// The basic global permissions of the server. Travels without its error item.
class BasicGlobalPermissionsResponse : public Response {
    PELGAR_NETWORK_MESSAGE(BasicGlobalPermissionsResponse)

    BasicGlobalPermissionsResponse();
    BasicGlobalPermissionsResponse(qint32 requestId, const GlobalPermissions& basicGlobalPermissions);

    const GlobalPermissions& basicGlobalPermissions() const { return m_basicGlobalPermissions; }

private:
    GlobalPermissions m_basicGlobalPermissions;
};

} // namespace client_server_protocol

#pragma once

#include "Response.h"

namespace client_server_protocol {

// The outcome of replacing the basic global permissions.
class SetBasicGlobalPermissionsResponse : public Response {
    PELGAR_NETWORK_MESSAGE(SetBasicGlobalPermissionsResponse)

    SetBasicGlobalPermissionsResponse();
    SetBasicGlobalPermissionsResponse(qint32 requestId, const ResponseError& error);
};

} // namespace client_server_protocol

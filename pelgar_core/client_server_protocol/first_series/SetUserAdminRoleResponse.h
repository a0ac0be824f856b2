#pragma once

#include "Response.h"

namespace client_server_protocol {

// The outcome of granting or withdrawing administrator rights.
class SetUserAdminRoleResponse : public Response {
    PELGAR_NETWORK_MESSAGE(SetUserAdminRoleResponse)

    SetUserAdminRoleResponse();
    SetUserAdminRoleResponse(qint32 requestId, const ResponseError& error);
};

} // namespace client_server_protocol

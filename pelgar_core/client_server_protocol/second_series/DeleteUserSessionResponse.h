#pragma once

#include "Response.h"

namespace client_server_protocol {

// The outcome of ending a session.
class DeleteUserSessionResponse : public Response {
    PELGAR_NETWORK_MESSAGE(DeleteUserSessionResponse)

    DeleteUserSessionResponse();
    DeleteUserSessionResponse(qint32 requestId, const ResponseError& error);
};

} // namespace client_server_protocol

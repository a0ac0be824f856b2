#pragma once

#include "Response.h"

namespace client_server_protocol {

// The outcome of a logout.
class LogoutResponse : public Response {
    PELGAR_NETWORK_MESSAGE(LogoutResponse)

    LogoutResponse();
    LogoutResponse(qint32 requestId, const ResponseError& error);
};

} // namespace client_server_protocol

#pragma once

#include "Response.h"

namespace client_server_protocol {

// The outcome of a change of a user account's status.
class SetUserStatusResponse : public Response {
    PELGAR_NETWORK_MESSAGE(SetUserStatusResponse)

    SetUserStatusResponse();
    SetUserStatusResponse(qint32 requestId, const ResponseError& error);
};

} // namespace client_server_protocol

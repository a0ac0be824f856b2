#pragma once

#include "Response.h"

namespace client_server_protocol {

// The outcome of a change of the presence status.
class SetPresenceStatusResponse : public Response {
    PELGAR_NETWORK_MESSAGE(SetPresenceStatusResponse)

    SetPresenceStatusResponse();
    SetPresenceStatusResponse(qint32 requestId, const ResponseError& error);
};

} // namespace client_server_protocol

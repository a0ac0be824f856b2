#pragma once

#include "Response.h"

namespace client_server_protocol {

// The outcome of a change of the idle state.
class SetIdleStateResponse : public Response {
    PELGAR_NETWORK_MESSAGE(SetIdleStateResponse)

    SetIdleStateResponse();
    SetIdleStateResponse(qint32 requestId, const ResponseError& error);
};

} // namespace client_server_protocol

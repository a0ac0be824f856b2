#pragma once

#include "Response.h"

namespace client_server_protocol {

// The outcome of a nudge.
class SendNudgeResponse : public Response {
    PELGAR_NETWORK_MESSAGE(SendNudgeResponse)

    SendNudgeResponse();
    SendNudgeResponse(qint32 requestId, const ResponseError& error);
};

} // namespace client_server_protocol

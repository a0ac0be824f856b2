#pragma once

#include "Response.h"

namespace client_server_protocol {

// The answer to SendScreenVideoFrameRequest; a refusal carries its reason.
class SendScreenVideoFrameResponse : public Response {
    PELGAR_NETWORK_MESSAGE(SendScreenVideoFrameResponse)

    SendScreenVideoFrameResponse();
    SendScreenVideoFrameResponse(qint32 requestId, const ResponseError& error);
};

} // namespace client_server_protocol

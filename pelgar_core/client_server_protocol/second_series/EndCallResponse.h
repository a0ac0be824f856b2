#pragma once

#include "Response.h"

namespace client_server_protocol {

// The answer to EndCallRequest.
class EndCallResponse : public Response {
    PELGAR_NETWORK_MESSAGE(EndCallResponse)

    EndCallResponse();
    EndCallResponse(qint32 requestId, const ResponseError& error);
};

} // namespace client_server_protocol

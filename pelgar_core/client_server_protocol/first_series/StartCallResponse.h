#pragma once

#include "Response.h"

namespace client_server_protocol {

// The outcome of a call: whether a session of the callee was reached.
class StartCallResponse : public Response {
    PELGAR_NETWORK_MESSAGE(StartCallResponse)

    StartCallResponse();
    StartCallResponse(qint32 requestId, const ResponseError& error);
};

} // namespace client_server_protocol

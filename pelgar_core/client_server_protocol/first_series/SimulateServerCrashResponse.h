#pragma once

#include "Response.h"

namespace client_server_protocol {

// The outcome of a simulated crash, when the server is still there to answer.
class SimulateServerCrashResponse : public Response {
    PELGAR_NETWORK_MESSAGE(SimulateServerCrashResponse)

    SimulateServerCrashResponse();
    SimulateServerCrashResponse(qint32 requestId, const ResponseError& error);
};

} // namespace client_server_protocol

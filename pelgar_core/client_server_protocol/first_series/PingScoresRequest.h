#pragma once

#include "Request.h"

namespace client_server_protocol {

// Asks for the ping scores (latency and jitter) of the users' connections.
class PingScoresRequest : public Request {
    PELGAR_NETWORK_MESSAGE(PingScoresRequest)

    PingScoresRequest();
    explicit PingScoresRequest(qint32 requestId);
};

} // namespace client_server_protocol

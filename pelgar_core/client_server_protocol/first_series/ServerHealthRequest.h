#pragma once

#include "Request.h"

namespace client_server_protocol {

// Asks for a health sample of the server; the web API asks so too.
class ServerHealthRequest : public Request {
    PELGAR_NETWORK_MESSAGE(ServerHealthRequest)

    ServerHealthRequest();
    explicit ServerHealthRequest(qint32 requestId);
};

} // namespace client_server_protocol

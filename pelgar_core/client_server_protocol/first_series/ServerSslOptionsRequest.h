#pragma once

#include "Request.h"

namespace client_server_protocol {

// Asks for the TLS options of the listener in force.
class ServerSslOptionsRequest : public Request {
    PELGAR_NETWORK_MESSAGE(ServerSslOptionsRequest)

    ServerSslOptionsRequest();
    explicit ServerSslOptionsRequest(qint32 requestId);
};

} // namespace client_server_protocol

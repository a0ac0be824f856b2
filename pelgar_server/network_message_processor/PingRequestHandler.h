#pragma once

#include "PingRequest.h"
#include "RequestHandler.h"

namespace network_message_processor_impl {

// Echoes the client's clock with the server's and keeps the client's last round trip in its
// session's history.
class PingRequestHandler : public RequestHandler {
public:
    explicit PingRequestHandler(const client_server_protocol::NetworkMessage& message);

    client_server_protocol::Response* handle() override;

private:
    const client_server_protocol::PingRequest m_request;
};

} // namespace network_message_processor_impl

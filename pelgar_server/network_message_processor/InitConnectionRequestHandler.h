#pragma once

#include "InitConnectionRequest.h"
#include "RequestHandler.h"

namespace network_message_processor_impl {

// Binds a further connection of a client to the session it already has.
class InitConnectionRequestHandler : public RequestHandler {
public:
    explicit InitConnectionRequestHandler(const client_server_protocol::NetworkMessage& message);

    client_server_protocol::Response* handle() override;

private:
    const client_server_protocol::InitConnectionRequest m_request;
};

} // namespace network_message_processor_impl

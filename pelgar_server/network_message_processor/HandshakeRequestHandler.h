#pragma once

#include "HandshakeRequest.h"
#include "RequestHandler.h"

namespace network_message_processor_impl {

// Stores the protocol version the client announced and answers with the versions, identity
// and message types of the server; an unsupported version is refused in the answer only.
class HandshakeRequestHandler : public RequestHandler {
public:
    explicit HandshakeRequestHandler(const client_server_protocol::NetworkMessage& message);

    client_server_protocol::Response* handle() override;

private:
    const client_server_protocol::HandshakeRequest m_request;
};

} // namespace network_message_processor_impl

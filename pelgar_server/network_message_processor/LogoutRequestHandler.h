/*
 * Declares the handler for a logout, whose whole work is one overridden handle.
 */
#pragma once

#include "LogoutRequest.h"
#include "RequestHandler.h"

namespace network_message_processor_impl {

// Ends the sender's session.
class LogoutRequestHandler : public RequestHandler {
public:
    explicit LogoutRequestHandler(const client_server_protocol::NetworkMessage& message);

    client_server_protocol::Response* handle() override;

private:
    // Held by value, not as a reference to the constructor's message.
    const client_server_protocol::LogoutRequest m_request;
};

} // namespace network_message_processor_impl

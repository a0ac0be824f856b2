#pragma once

#include "RequestHandler.h"
#include "TestPushNotificationRequest.h"

namespace network_message_processor_impl {

// Lets an administrator check that pushes reach the devices: the fixed test text goes at once to
// the sender's own sessions (target SenderOnly) or to everybody's (any other target). Answers
// NoError whatever was sent, also when pushes are switched off.
class TestPushNotificationRequestHandler : public RequestHandler {
public:
    explicit TestPushNotificationRequestHandler(const client_server_protocol::NetworkMessage& message);

    client_server_protocol::Response* handle() override;

private:
    const client_server_protocol::TestPushNotificationRequest m_request;
};

} // namespace network_message_processor_impl

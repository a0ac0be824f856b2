#pragma once

#include "LoginRequest.h"
#include "RequestHandler.h"

class UserSession;

namespace client_server_protocol {
class LoginResponse;
}

namespace network_message_processor_impl {

// Logs a client in on the next turn of the event loop through the routine the account calls
// for, answers with the routine's outcome, binds the client's connection to the session and
// hands it the session's UDP key.
class LoginRequestHandler : public RequestHandler {
public:
    explicit LoginRequestHandler(const client_server_protocol::NetworkMessage& message);

    void start() override;

private:
    void chooseLoginRoutine();
    void startDirectoryLogin();
    void onLoginRoutineDone(
        const client_server_protocol::LoginResponse& response, UserSession* session, bool isNewUserSession);
    // Answers that this connection cannot carry a session of this login.
    void refuseBoundConnection();

    const client_server_protocol::LoginRequest m_request;
};

} // namespace network_message_processor_impl

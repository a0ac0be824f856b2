#pragma once

#include "LoginRequest.h"
#include "LoginResponse.h"

#include <QObject>

class PelgarServer;
class UserSession;

namespace network_message_processor_impl {

// Checks a login against the stored account and, when it matches, gives the client a session:
// a mobile device finds its own session again, every other login gets a new one.
class LoginViaLocalDatabaseRoutine : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("UserSession.h")

public:
    LoginViaLocalDatabaseRoutine(const client_server_protocol::LoginRequest& request, PelgarServer* server);

    // Decides at once, emits done once and deletes itself on the next turn.
    void startAndDeleteLater();

signals:
    // The session is null unless the login succeeded; isNewUserSession tells a session made
    // by this login from a reused one.
    void done(const client_server_protocol::LoginResponse& loginResponse, UserSession* userSessionOrNullptr,
        bool isNewUserSession);

private:
    void emitDone(const LoginResponseStatus& status, UserSession* session = nullptr, bool isNewUserSession = false);
    UserSession* findReusableMobileSession(qint64 userId) const;

    const client_server_protocol::LoginRequest m_request;
    PelgarServer* const m_server;
};

} // namespace network_message_processor_impl

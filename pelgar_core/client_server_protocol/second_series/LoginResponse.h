#pragma once

#include "LoginResponseStatus.h"
#include "Response.h"

#include <QByteArray>
#include <QMetaType>

namespace client_server_protocol {

// The outcome of a login: the session a successful login created or reused and the user it
// logged in; whether the server runs in cloud mode. Travels without its error item. The
// session id is a credential and prints by its size.
class LoginResponse : public Response {
    PELGAR_NETWORK_MESSAGE(LoginResponse)

    LoginResponse();
    LoginResponse(qint32 requestId, const LoginResponseStatus& status, const QByteArray& userSessionId, qint64 userId,
        bool isCloudModeEnabled);
    // A refused login: UnknownError, no session, user 0.
    LoginResponse(qint32 requestId, const ResponseError& error);

    LoginResponseStatus status() const { return m_status; }
    QByteArray userSessionId() const { return m_userSessionId; }
    qint64 userId() const { return m_userId; }
    bool isCloudModeEnabled() const { return m_isCloudModeEnabled; }

private:
    LoginResponseStatus m_status = LoginResponseStatus::UnknownError;
    QByteArray m_userSessionId;
    qint64 m_userId = 0;
    bool m_isCloudModeEnabled = false;
};

} // namespace client_server_protocol

Q_DECLARE_METATYPE(client_server_protocol::LoginResponse)

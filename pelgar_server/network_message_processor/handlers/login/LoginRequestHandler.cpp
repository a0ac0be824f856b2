#include "DirectoryServerOptions.h"
#include "Engine.h"
#include "LoginRequest.h"
#include "LoginResponse.h"
#include "PelgarServer.h"
#include "RequestHandlerOf.h"
#include "ServerPropertyEngine.h"
#include "TcpConnection.h"
#include "UdpCryptKeyChangedEvent.h"
#include "User.h"
#include "UserEngine.h"
#include "UserSession.h"
#include "UserSessionPool.h"
#include "UserValueBounds.h"
#include "handlers/login/ConnectionLoginClaim.h"
#include "handlers/login/LoginRefusalLog.h"
#include "handlers/login/LoginViaDirectoryServerRoutine.h"
#include "handlers/login/LoginViaLocalDatabaseRoutine.h"

#include "LogRateLimiter.h"

#include <QTimer>

#include <functional>

using client_server_protocol::LoginResponse;

namespace network_message_processor_impl {

// Logs a client in on the next turn of the event loop through the routine the account calls
// for, binds the client's connection to the session, answers with the routine's outcome and
// hands it the session's UDP key.
class LoginRequestHandler : public RequestHandlerOf<client_server_protocol::LoginRequest, LoginResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

protected:
    void begin() override;

private:
    void chooseLoginRoutine();
    void startDirectoryLogin();
    void onLoginRoutineDone(const LoginResponse& response, UserSession* session, bool isNewUserSession);
    // Answers that this connection cannot carry a session of this login.
    void refuseBoundConnection();
    // Answers as a failed login: an unknown error without session or user.
    void refuse();

    ConnectionLoginClaim m_claim;
};

void LoginRequestHandler::begin()
{
    // A new mobile session is stored at once: on a full disk the login is answered with that.
    QTimer::singleShot(0, this, [this] { runAnsweringStorageFailure([this] { chooseLoginRoutine(); }); });
}

void LoginRequestHandler::chooseLoginRoutine()
{
    // The token is kept with the session, in its stored snapshot too.
    if (request().clientDeviceToken().size() > user_value_bounds::kMaxDeviceTokenLength) {
        static LogRateLimiter limiter;
        warnLoginRefused(limiter,
            QStringLiteral("the device token is longer than %1 characters.")
                .arg(user_value_bounds::kMaxDeviceTokenLength));
        refuse();
        return;
    }
    if (!connectionId().isEmpty()) {
        TcpConnection* connection = tcpConnection();
        if (connection == nullptr) {
            // The client left before its login began: nobody to answer, nothing to create.
            deleteLater();
            return;
        }
        // A connection keeps the first session it is bound to: a session made now would be held
        // by no connection, and a desktop session without one never ends.
        if (!connection->userSessionId().isEmpty()) {
            refuseBoundConnection();
            return;
        }
        // A directory login holds connections to the directory until it is answered: one client
        // must not open them by the hundred.
        if (!m_claim.claim(connection)) {
            refuse();
            return;
        }
    }
    const User user = engine()->userEngine()->userByUserName(request().userName());
    const DirectoryServerOptions options = engine()->serverPropertyEngine()->directoryServerOptions();
    if (options.isDirectoryServerEnabled() && (user.isNull() || user.properties().isUserFromDirectoryServer())) {
        startDirectoryLogin();
        return;
    }
    auto* routine = new LoginViaLocalDatabaseRoutine(request(), server());
    connect(routine, &LoginViaLocalDatabaseRoutine::done, this,
        [this](const LoginResponse& response, UserSession* session, bool isNewUserSession) {
            onLoginRoutineDone(response, session, isNewUserSession);
        });
    routine->startAndDeleteLater();
}

void LoginRequestHandler::startDirectoryLogin()
{
    // The directory answers from the event loop, past this handler's own guard: its steps, the
    // account's update and the session's creation among them, are taken through it.
    auto* routine = new LoginViaDirectoryServerRoutine(
        request(), server(), [this](const std::function<void()>& step) { runAnsweringStorageFailure(step); });
    connect(routine, &LoginViaDirectoryServerRoutine::done, this,
        [this](const LoginResponse& response, UserSession* session, bool isNewUserSession) {
            onLoginRoutineDone(response, session, isNewUserSession);
        });
    routine->start();
}

void LoginRequestHandler::onLoginRoutineDone(const LoginResponse& response, UserSession* session, bool isNewUserSession)
{
    // The client may log in again as soon as it has the answer.
    m_claim.release();
    TcpConnection* connection = tcpConnection();
    if (connection == nullptr && !connectionId().isEmpty()) {
        // The client left while the routine waited: nobody will ever hear of a session made for it.
        if (session != nullptr && isNewUserSession) {
            server()->userSessionPool()->endUserSession(session);
        }
        deleteLater();
        return;
    }
    // The directory may have answered late: a second login on the connection may have bound it
    // meanwhile, and a session it cannot carry must not outlive this answer.
    if (connection != nullptr && session != nullptr && !connection->userSessionId().isEmpty()
        && connection->userSessionId() != session->userSessionId()) {
        if (isNewUserSession) {
            server()->userSessionPool()->endUserSession(session);
        }
        refuseBoundConnection();
        return;
    }
    // Bound before the answer is on its way: the client may follow it at once with frames that
    // only a session may send, and its connection must judge them as a session's.
    if (connection != nullptr && session != nullptr && connection->userSessionId().isEmpty()) {
        connection->setUserSessionId(session->userSessionId());
    }
    finalize(static_cast<LoginResponse*>(response.clone()));
    if (connection == nullptr || session == nullptr) {
        return;
    }
    if (!session->udpCryptKey().isEmpty()) {
        connection->sendToClient(client_server_protocol::UdpCryptKeyChangedEvent(session->udpCryptKey()));
    }
}

void LoginRequestHandler::refuseBoundConnection()
{
    static LogRateLimiter limiter;
    warnLoginRefused(limiter, QStringLiteral("the connection is already bound to a user session."));
    refuse();
}

void LoginRequestHandler::refuse()
{
    // The response carries no error item: the refusal reads like every other failed login, an
    // unknown error without session or user.
    finalize(reply(LoginResponseStatus::UnknownError, QByteArray(), -1, server()->isCloudModeEnabled()));
}

PELGAR_REGISTER_REQUEST_HANDLER(LoginRequest)

} // namespace network_message_processor_impl

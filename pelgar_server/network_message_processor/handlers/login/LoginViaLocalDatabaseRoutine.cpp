#include "LoginViaLocalDatabaseRoutine.h"

#include "DataLayerException.h"
#include "Engine.h"
#include "LogRateLimiter.h"
#include "PelgarServer.h"
#include "User.h"
#include "UserEngine.h"
#include "UserSession.h"
#include "UserSessionPool.h"

#include <QDebug>

namespace network_message_processor_impl {

LoginViaLocalDatabaseRoutine::LoginViaLocalDatabaseRoutine(
    const client_server_protocol::LoginRequest& request, PelgarServer* server)
    : QObject(nullptr)
    , m_request(request)
    , m_server(server)
{
}

void LoginViaLocalDatabaseRoutine::startAndDeleteLater()
{
    deleteLater();
    const User user = m_server->engine()->userEngine()->userByUserName(m_request.userName());
    if (user.isNull()) {
        emitDone(LoginResponseStatus::NoSuchUserError);
        return;
    }
    if (!(user.status() == UserStatus::Active)) {
        emitDone(LoginResponseStatus::AccountIsNotActiveError);
        return;
    }
    // The client may send the password or its hash. An account without a stored hash has no
    // password that matches: an empty password must not open it.
    const QString storedHash = user.passwordHash();
    const bool isPasswordValid = !storedHash.isEmpty()
        && (storedHash == m_request.password() || storedHash == User::passwordHashFromPassword(m_request.password()));
    if (!isPasswordValid) {
        emitDone(LoginResponseStatus::InvalidPasswordError);
        return;
    }
    if (UserSession* reused = findReusableMobileSession(user.userId())) {
        emitDone(LoginResponseStatus::Success, reused, false);
        return;
    }
    UserSessionPool* pool = m_server->userSessionPool();
    if (!pool->makeRoomForUserSessionOf(user.userId())) {
        // Every session of the account has a client connected: none may be ended for this one.
        static LogRateLimiter limiter;
        limiter.passLine(QtWarningMsg, [userName = user.userName()](QDebug& line) {
            line.noquote() << "Login of user \"" + userName + "\" refused: all its"
                           << UserSessionPool::kMaxUserSessionsPerUser << "sessions are held by live connections.";
        });
        emitDone(LoginResponseStatus::UnknownError);
        return;
    }
    const QByteArray userSessionId = generateUserSessionId();
    UserSession* created = nullptr;
    try {
        created = pool->createUserSession(user.userId(), userSessionId, m_request.clientType(),
            m_request.clientDeviceToken(), QString(), QByteArray(), m_request.isClientSignedByProductionCertificate());
    } catch (const DataLayerException&) {
        // Storing the new session failed: no client will ever hear of it, so it must not live on.
        if (UserSession* unannounced = pool->findByUserSessionId(userSessionId)) {
            unannounced->deleteLater();
        }
        throw;
    }
    if (created == nullptr) {
        emitDone(LoginResponseStatus::UnknownError);
        return;
    }
    emitDone(LoginResponseStatus::Success, created, true);
}

void LoginViaLocalDatabaseRoutine::emitDone(
    const LoginResponseStatus& status, UserSession* session, bool isNewUserSession)
{
    const client_server_protocol::LoginResponse response(m_request.requestId(), status,
        session != nullptr ? session->userSessionId() : QByteArray(), session != nullptr ? session->userId() : -1,
        m_server->isCloudModeEnabled());
    emit done(response, session, isNewUserSession);
}

UserSession* LoginViaLocalDatabaseRoutine::findReusableMobileSession(qint64 userId) const
{
    const ClientType clientType = m_request.clientType();
    if (!clientType.isMobile()) {
        return nullptr;
    }
    // The first of the user's sessions, most recently created first, of this type and token.
    UserSession* session
        = m_server->userSessionPool()->findMobileUserSession(userId, clientType, m_request.clientDeviceToken());
    if (session != nullptr) {
        qDebug() << "UserSession found for" << clientType.name() << "mobile device";
    }
    return session;
}

} // namespace network_message_processor_impl

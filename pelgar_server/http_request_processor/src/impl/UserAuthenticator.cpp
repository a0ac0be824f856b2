/*
 * Finds the user an HTTP request speaks for, or the reason to refuse it. An Authorization header
 * decides alone when present; the session cookie is read only without one and then takes the
 * bearer path. A bearer is looked up first as a session id and then, by its SHA-1, among the web
 * API access tokens, while Basic credentials are checked against the user's name and password
 * hash. Both paths succeed only for a user who exists and is active.
 */
#include "UserAuthenticator.h"

#include "ByteArrayUtil.h"
#include "Engine.h"
#include "EngineErrors.h"
#include "HttpRequest.h"
#include "JsonResponse.h"
#include "PelgarServer.h"
#include "PelgarUserSessionIdCookie.h"
#include "ServerPropertyEngine.h"
#include "UserEngine.h"
#include "UserSession.h"
#include "UserSessionExpirer.h"
#include "UserSessionPool.h"
#include "WebApiAccessTokens.h"

#include <QCryptographicHash>
#include <QDebug>

namespace http_request_processor_impl {

// The session id is empty when the caller came in by an access token or by Basic, as no session
// stands behind the request.
UserAuthResult UserAuthResult::success(const User& user, const QByteArray& userSessionId)
{
    UserAuthResult result;
    result.m_errorCode = Success;
    result.m_user = user;
    result.m_userSessionId = userSessionId;
    return result;
}

UserAuthResult UserAuthResult::failure(ErrorCode errorCode, const QString& errorText)
{
    UserAuthResult result;
    result.m_errorCode = errorCode;
    result.m_errorText = errorText;
    return result;
}

HttpResponseStatusCode UserAuthResult::toHttpResponseStatusCode(int errorCode)
{
    switch (errorCode) {
    case Unauthorized:
        return 401;
    case BadRequest:
        return 400;
    case Success:
        return 200;
    // A new error code needs a case of its own above, or its clients get 500.
    default:
        qCritical() << "Unhandled case";
        return 500;
    }
}

void UserAuthResult::writeTo(HttpResponse* response) const
{
    JsonResponse(toHttpResponseStatusCode(m_errorCode), m_errorText).writeTo(response);
}

// The pattern takes one word, white space and the rest of the line: "Basic abc" gives the scheme
// "Basic" and the credentials "abc". A scheme with nothing after it does not match and is answered
// as malformed.
UserAuthenticator::UserAuthenticator(PelgarServer* server, QObject* parent)
    : QObject(parent)
    , m_server(server)
    , m_authorizationRegExp(QStringLiteral("^\\s*(\\w+)\\s+([^\\r\\n]+)$"))
{
}

UserAuthResult UserAuthenticator::authenticate(const HttpRequest& request) const
{
    const QString authorization = request.headers().value(QStringLiteral("Authorization"));
    // A header that fails is final: the cookie is not tried after it, even if it holds a good
    // session.
    if (!authorization.isEmpty()) {
        const QRegularExpressionMatch match = m_authorizationRegExp.match(authorization);
        if (!match.hasMatch()) {
            return UserAuthResult::failure(
                UserAuthResult::BadRequest, QStringLiteral("Malformed the Authorization HTTP-header value"));
        }
        const QString scheme = match.captured(1);
        const QString credentials = match.captured(2);
        if (scheme.compare(QLatin1String("Bearer"), Qt::CaseInsensitive) == 0) {
            return authenticateByBearer(credentials);
        }
        if (scheme.compare(QLatin1String("Basic"), Qt::CaseInsensitive) == 0) {
            return authenticateByBasic(credentials);
        }
        return UserAuthResult::failure(
            UserAuthResult::BadRequest, QStringLiteral("Unsupported Authorization scheme: ") + scheme);
    }
    const QByteArray cookieSessionId = PelgarUserSessionIdCookie::getFrom(&request).userSessionId();
    if (!cookieSessionId.isEmpty()) {
        // The cookie yields raw bytes and the bearer path expects hex, so they are encoded here
        // and decoded again there. The cookie thus passes the same session and user checks as a
        // header.
        return authenticateByBearer(QString::fromLatin1(cookieSessionId.toHex()));
    }
    return UserAuthResult::failure(UserAuthResult::BadRequest,
        QStringLiteral("The Authorization HTTP-header or PelgarUserSessionId cookie expected"));
}

UserAuthResult UserAuthenticator::authenticateByBearer(const QString& credentials) const
{
    QByteArray bearer;
    if (!ByteArrayUtil::fromHex(credentials.toUtf8(), &bearer)) {
        return UserAuthResult::failure(UserAuthResult::BadRequest, QStringLiteral("The Bearer must be in hex format"));
    }
    Engine* engine = m_server->engine();
    // Stays -1 until a session or a token names the user.
    qint64 userId = -1;
    QByteArray userSessionId;
    if (UserSession* session = m_server->userSessionPool()->findByUserSessionId(bearer)) {
        // The session lingers only until its client has heard why it ends, and is no longer a
        // way in. A user still active was renamed or given a new password; one blocked,
        // suspended or deleted is told so by the checks of the user below.
        if (session->isEnding()) {
            const User user = engine->userEngine()->userByUserId(session->userId());
            if (!user.isNull() && user.status() == UserStatus::Active) {
                return UserAuthResult::failure(UserAuthResult::Unauthorized, UserSession::accountChangedText());
            }
        } else {
            // Only a session that is not ending is touched, so a request does not interfere with
            // an end already under way.
            session->userSessionExpirer()->touch();
        }
        // A session may have no user, shown by -1; the bearer is then still tried as an access
        // token below.
        if (session->userId() != -1) {
            userId = session->userId();
            userSessionId = session->userSessionId();
        }
    }
    if (userId == -1) {
        // The hash is taken over the decoded bytes, not the hex text, so a token must be stored as
        // the SHA-1 of its raw bytes to be found.
        const QByteArray tokenHash = QCryptographicHash::hash(bearer, QCryptographicHash::Sha1);
        userId = engine->serverPropertyEngine()->webApiAccessTokens().userIdByToken(tokenHash);
        if (userId == -1) {
            return UserAuthResult::failure(
                UserAuthResult::Unauthorized, QStringLiteral("Wrong Bearer, please renew Web API Access Token"));
        }
    }
    // Read anew for sessions as well as tokens, so a user blocked since the session began is
    // refused on the next request.
    const User user = engine->userEngine()->userByUserId(userId);
    if (user.isNull()) {
        return UserAuthResult::failure(UserAuthResult::Unauthorized, EngineErrors::userNotFound(userId));
    }
    if (user.status() != UserStatus::Active) {
        return UserAuthResult::failure(
            UserAuthResult::Unauthorized, QStringLiteral("User status must be active for user ") + user.userName());
    }
    return UserAuthResult::success(user, userSessionId);
}

UserAuthResult UserAuthenticator::authenticateByBasic(const QString& credentials) const
{
    const QByteArray decoded = QByteArray::fromBase64(credentials.toUtf8());
    // Split at the first colon only: a user name cannot hold one, a password may.
    const qsizetype colon = decoded.indexOf(':');
    if (colon < 0) {
        return UserAuthResult::failure(
            UserAuthResult::Unauthorized, QStringLiteral("Invalid authentication parameters"));
    }
    // For "bob:a:b" the colon is at 3, which gives the name "bob" and the password "a:b".
    const QString userName = QString::fromUtf8(decoded.left(colon));
    const QString password = QString::fromUtf8(decoded.mid(colon + 1));
    const User user = m_server->engine()->userEngine()->userByUserName(userName);
    if (user.isNull()) {
        return UserAuthResult::failure(
            UserAuthResult::Unauthorized, QStringLiteral("No such user \"") + userName + QLatin1Char('"'));
    }
    if (User::passwordHashFromPassword(password) != user.passwordHash()) {
        return UserAuthResult::failure(UserAuthResult::Unauthorized, QStringLiteral("Invalid password"));
    }
    // Comes after the password check, so the status is told only to a caller who knows the
    // password.
    if (user.status() != UserStatus::Active) {
        return UserAuthResult::failure(UserAuthResult::Unauthorized,
            QStringLiteral("User status must be active for user \"") + user.userName() + QLatin1Char('"'));
    }
    return UserAuthResult::success(user, QByteArray());
}

} // namespace http_request_processor_impl

/*
 * Translates the login, logout, status and server-health calls between JSON and the native
 * protocol. Most handlers build a protocol request in createRequest and, where the answer has
 * fields of its own, turn the response into JSON in responseToJson; status answers directly from
 * the caller's identity. Login adds steps around this: begin claims the connection, and
 * onResponseCreated releases the claim and writes the session cookie before the base class
 * continues.
 */
#include "SessionJsonRequestHandlers.h"

#include "HttpRequest.h"
#include "HttpRequestContext.h"
#include "LoginRequest.h"
#include "LoginResponse.h"
#include "LogoutRequest.h"
#include "PelgarUserSessionIdCookie.h"
#include "ServerHealthRequest.h"
#include "ServerHealthResponse.h"

#include <QIODevice>
#include <QJsonDocument>

namespace http_request_processor_impl {

using client_server_protocol::LoginRequest;
using client_server_protocol::LoginResponse;
using client_server_protocol::LogoutRequest;
using client_server_protocol::Request;
using client_server_protocol::Response;
using client_server_protocol::ServerHealthRequest;
using client_server_protocol::ServerHealthResponse;

Request* PostLoginJsonRequestHandler::createRequest()
{
    const QJsonDocument body = QJsonDocument::fromJson(context()->request()->body());
    // Null means the body is not valid JSON, and no login request is made.
    if (body.isNull()) {
        return nullptr;
    }
    // Valid JSON that is no object, such as an array, gives an empty object here. A missing or
    // non-text field likewise reads as an empty string, so the login goes on with empty
    // credentials.
    const QJsonObject object = body.object();
    return new LoginRequest(Request::generateRequestId(), object.value(QStringLiteral("userName")).toString(),
        object.value(QStringLiteral("password")).toString(), ClientType::Web, QString(), false);
}

QJsonObject PostLoginJsonRequestHandler::responseToJson(const Response& response)
{
    // The cast is unchecked: this handler must only ever be given login responses, which holds as
    // long as createRequest makes nothing but login requests.
    const auto& loginResponse = static_cast<const LoginResponse&>(response);
    return QJsonObject {
        { QStringLiteral("userId"), loginResponse.userId() },
        { QStringLiteral("userSessionId"), QString::fromLatin1(loginResponse.userSessionId().toHex()) },
    };
}

namespace {

// One answer for every refusal: a caller learns nothing about which accounts exist.
JsonResponse failedLogin()
{
    return JsonResponse(401, QStringLiteral("The username or password is invalid."));
}

} // namespace

void PostLoginJsonRequestHandler::begin()
{
    QObject* connection = context() != nullptr ? context()->request()->socket() : nullptr;
    // Without a context or socket there is nothing to claim, and the login goes on. When the claim
    // is refused, the call is answered like a wrong password and the base begin() is not run.
    if (connection != nullptr && !m_claim.claim(connection)) {
        finish(failedLogin());
        return;
    }
    JsonRequestHandler::begin();
}

JsonResponse PostLoginJsonRequestHandler::createJsonResponse(const Response& response)
{
    if (static_cast<const LoginResponse&>(response).status() != LoginResponseStatus::Success) {
        return failedLogin();
    }
    return JsonResponse(responseToJson(response));
}

void PostLoginJsonRequestHandler::onResponseCreated(Response* response)
{
    // The client may log in again as soon as it has the answer.
    m_claim.release();
    if (context() != nullptr) {
        PelgarUserSessionIdCookie(static_cast<const LoginResponse*>(response)->userSessionId())
            .writeTo(context()->response());
    }
    // Comes last: the cookie has to be on the HTTP response before the answer goes out, and the
    // protocol response is not touched again once handed on.
    JsonRequestHandler::onResponseCreated(response);
}

Request* PostLogoutJsonRequestHandler::createRequest()
{
    // The request names no session; it carries just a fresh request id.
    return new LogoutRequest(Request::generateRequestId());
}

// Finishes at once and does not call the base begin(), so no createRequest is needed. The session
// id is written as hex, the same form the login answer and the cookie use.
void GetStatusJsonRequestHandler::begin()
{
    finish(JsonResponse(QJsonObject {
        { QStringLiteral("userId"), userId() },
        { QStringLiteral("userSessionId"), QString::fromLatin1(userSessionId().toHex()) },
    }));
}

Request* GetServerHealthJsonRequestHandler::createRequest()
{
    return new ServerHealthRequest(Request::generateRequestId());
}

QJsonObject GetServerHealthJsonRequestHandler::responseToJson(const Response& response)
{
    const auto& healthResponse = static_cast<const ServerHealthResponse&>(response);
    const PelgarServerHealth& health = healthResponse.pelgarServerHealth();
    // The JSON names drop the units the getters spell out: uptime and timestamp are in
    // milliseconds, disk and RAM figures in bytes, CPU figures in percent. The three version
    // fields come from the response itself, not from the health sample.
    return QJsonObject {
        { QStringLiteral("uptime"), health.serverUptimeInMillis() },
        { QStringLiteral("timestamp"), health.samplingTimestampInMillis() },
        { QStringLiteral("totalDiskSpace"), health.totalDiskSpaceInBytes() },
        { QStringLiteral("diskSpaceUsedByDatabase"), health.diskSpaceUsedByDatabaseInBytes() },
        { QStringLiteral("diskSpaceUsedByAttachments"), health.diskSpaceUsedByAttachmentsInBytes() },
        { QStringLiteral("totalRam"), health.totalRamInBytes() },
        { QStringLiteral("freeRam"), health.freeRamInBytes() },
        { QStringLiteral("ramUsedByCurrentProcess"), health.ramUsedByCurrentProcessInBytes() },
        { QStringLiteral("totalCpuUsage"), health.totalCpuUsageInPercents() },
        { QStringLiteral("cpuUsageByCurrentProcess"), health.cpuUsageByCurrentProcessInPercents() },
        { QStringLiteral("cpuUsageByMainThread"), health.cpuUsageByMainThreadInPercents() },
        { QStringLiteral("serverVersion"), healthResponse.pelgarServerVersion() },
        { QStringLiteral("minProtocolVersion"), healthResponse.pelgarServerMinProtocolVersion() },
        { QStringLiteral("maxProtocolVersion"), healthResponse.pelgarServerMaxProtocolVersion() },
    };
}

} // namespace http_request_processor_impl

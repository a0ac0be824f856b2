#include "HttpRequestProcessorImpl.h"

#include "HttpRequest.h"
#include "HttpRequestContext.h"
#include "HttpResponse.h"
#include "HttpServer.h"
#include "JsonRequestHandler.h"
#include "JsonRequestRoute.h"
#include "OriginCheck.h"
#include "UserAuthenticator.h"
#include "websockets/SocketTypeDetector.h"
#include "websockets/WebSocketServer.h"

namespace http_request_processor_impl {

HttpRequestProcessorImpl::HttpRequestProcessorImpl(
    PelgarServer* server, NetworkMessageProcessor* networkMessageProcessor, const QString& webRootDir, QObject* parent)
    : HttpRequestProcessor(parent)
    , m_networkMessageProcessor(networkMessageProcessor)
    , m_webRootDir(webRootDir)
    , m_httpServer(new HttpServer(this))
    , m_userAuthenticator(new UserAuthenticator(server, this))
    , m_webSocketServer(new WebSocketServer(server, this))
    , m_socketTypeDetector(new SocketTypeDetector(QStringLiteral("/api/v1/events"), this))
{
    connect(
        m_httpServer, &HttpServer::httpRequest, this, &HttpRequestProcessorImpl::onHttpRequest, Qt::DirectConnection);
    connect(m_socketTypeDetector, &SocketTypeDetector::newTcpSocketConnection, m_httpServer,
        &HttpServer::handleIncomingConnection);
    connect(m_socketTypeDetector, &SocketTypeDetector::newWebSocketConnection, m_webSocketServer,
        &WebSocketServer::handleSocket);
}

void HttpRequestProcessorImpl::processSocket(QTcpSocket* socket)
{
    m_socketTypeDetector->detect(socket);
}

void HttpRequestProcessorImpl::onHttpRequest(HttpRequestContext* context)
{
    HttpResponse* response = context->response();
    HttpHeaders& headers = response->headers();
    headers.set(QStringLiteral("Access-Control-Allow-Headers"),
        QStringLiteral("Authorization, Origin, X-Requested-With, Content-Type, Accept, X-Filter"));
    headers.set(
        QStringLiteral("Access-Control-Allow-Methods"), QStringLiteral("HEAD, GET, OPTIONS, POST, PUT, DELETE"));
    headers.set(QStringLiteral("Cache-Control"), QStringLiteral("private, max-age=0, s-maxage=0, no-cache, no-store"));
    // A browser takes every answer for the type it names, never for what its bytes look like.
    headers.set(QStringLiteral("X-Content-Type-Options"), QStringLiteral("nosniff"));
    headers.remove(QStringLiteral("Set-Cookie"));

    const HttpRequest* request = context->request();
    if (request->method() == HttpRequest::Options) {
        response->setStatusCode(204);
        response->send(QByteArray());
        return;
    }
    // The session cookie's SameSite covers other sites, not other origins of this site (another
    // port, a sibling host): whatever changes state must come from our own pages.
    if (isStateChangingMethod(request->method()) && isCrossOriginRequest(*request)) {
        response->setContentType(QStringLiteral("application/json"));
        JsonResponse(403, QStringLiteral("Cross-origin request refused")).writeTo(response);
        return;
    }
    if (request->path().startsWith(QLatin1String("/api/v"))) {
        // Authentication reads sessions and accounts: a storage failure there is answered too.
        if (const std::optional<JsonResponse> failure = storageFailureOf([&] { routeJsonRequest(context); })) {
            failure->writeTo(response);
        }
        return;
    }
    if (!serveStaticFile(context, m_webRootDir)) {
        response->setStatusCode(404);
        response->setContentType(QStringLiteral("text/plain; charset=utf-8"));
        response->send(QStringLiteral("Resource not found: %1").arg(request->path()).toUtf8());
    }
}

void HttpRequestProcessorImpl::routeJsonRequest(HttpRequestContext* context)
{
    context->response()->setContentType(QStringLiteral("application/json"));
    const HttpRequest& request = *context->request();
    const JsonRouteEntry& login = loginJsonRoute();
    if (login.route.matches(request)) {
        JsonRequestHandler* handler = login.createHandler();
        handler->init(-1, QByteArray(), context, m_networkMessageProcessor);
        handler->start();
        return;
    }
    const UserAuthResult auth = m_userAuthenticator->authenticate(request);
    if (!auth.isSuccess()) {
        auth.writeTo(context->response());
        return;
    }
    for (const JsonRouteEntry& entry : authenticatedJsonRoutes()) {
        if (entry.route.matches(request)) {
            JsonRequestHandler* handler = entry.createHandler();
            handler->init(auth.user().userId(), auth.userSessionId(), context, m_networkMessageProcessor);
            handler->start();
            return;
        }
    }
    JsonResponse::badRequest(QStringLiteral("Wrong request path")).writeTo(context->response());
}

} // namespace http_request_processor_impl

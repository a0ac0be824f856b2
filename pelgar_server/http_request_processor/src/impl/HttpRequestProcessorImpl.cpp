#include "HttpRequestProcessorImpl.h"

#include "HttpMultipartFormData.h"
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

namespace request_processor {

// Only the methods that carry a body have one to bound: a multipart body has no length before
// it has come, so it is taken only where files are.
bool isBodyAccepted(const JsonRouteEntry& entry, const HttpRequest& request)
{
    if (!isStateChangingMethod(request.method())) {
        return true;
    }
    const HttpHeaders& headers = request.headers();
    if (!headers.multipartFormDataBoundary().isEmpty()) {
        return entry.takesUploads;
    }
    return headers.contentLength() <= entry.maxBodySize;
}

JsonResponse droppedUploadAnswer(const HttpMultipartFormData& form)
{
    switch (form.dataLoss()) {
    case HttpMultipartFormData::DataLoss::DiskFull:
        return JsonResponse(507, QStringLiteral("The server's disk is full; the upload was not stored"));
    case HttpMultipartFormData::DataLoss::WriteError:
        return JsonResponse::serverError(
            QStringLiteral("The server could not store the upload: %1").arg(form.dataLossText()));
    case HttpMultipartFormData::DataLoss::None:
    case HttpMultipartFormData::DataLoss::NoDescriptor:
        break;
    }
    return JsonResponse::outOfDescriptors();
}

} // namespace request_processor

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
    connect(m_httpServer, &HttpServer::httpRequestHead, this, &HttpRequestProcessorImpl::onHttpRequestHead,
        Qt::DirectConnection);
    connect(
        m_httpServer, &HttpServer::httpRequest, this, &HttpRequestProcessorImpl::onHttpRequest, Qt::DirectConnection);
    connect(m_socketTypeDetector, &SocketTypeDetector::newTcpSocketConnection, m_httpServer,
        &HttpServer::handleStartedConnection);
    connect(m_socketTypeDetector, &SocketTypeDetector::newWebSocketConnection, m_webSocketServer,
        &WebSocketServer::handleSocket);
}

void HttpRequestProcessorImpl::processSocket(QTcpSocket* socket)
{
    m_socketTypeDetector->detect(socket);
}

void HttpRequestProcessorImpl::onHttpRequestHead(HttpRequestContext* context)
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
    if (!request->path().startsWith(QLatin1String("/api/v"))) {
        if (!serveStaticFile(context, m_webRootDir)) {
            response->setStatusCode(404);
            response->setContentType(QStringLiteral("text/plain; charset=utf-8"));
            response->send(QStringLiteral("Resource not found: %1").arg(request->path()).toUtf8());
        }
        return;
    }
    response->setContentType(QStringLiteral("application/json"));
    AdmittedCall call;
    // Authentication reads sessions and accounts: a storage failure there is answered too.
    if (const std::optional<JsonResponse> failure
        = storageFailureOf([&] { call = admitJsonCall(*request, response); })) {
        failure->writeTo(response);
        return;
    }
    if (call.entry == nullptr) {
        return;
    }
    m_admittedCalls.insert(context, call);
    // A connection that goes before the body has come takes the context with it.
    connect(context, &QObject::destroyed, this, [this, context] { m_admittedCalls.remove(context); });
}

HttpRequestProcessorImpl::AdmittedCall HttpRequestProcessorImpl::admitJsonCall(
    const HttpRequest& request, HttpResponse* response) const
{
    const auto admit = [&](const JsonRouteEntry& entry, qint64 userId, const QByteArray& userSessionId) {
        if (!request_processor::isBodyAccepted(entry, request)) {
            JsonResponse(413, QStringLiteral("Request body too large: at most %1 bytes").arg(entry.maxBodySize))
                .writeTo(response);
            return AdmittedCall();
        }
        return AdmittedCall { &entry, userId, userSessionId };
    };
    const JsonRouteEntry& login = loginJsonRoute();
    if (login.route.matches(request)) {
        return admit(login, -1, QByteArray());
    }
    const UserAuthResult auth = m_userAuthenticator->authenticate(request);
    if (!auth.isSuccess()) {
        auth.writeTo(response);
        return AdmittedCall();
    }
    for (const JsonRouteEntry& entry : authenticatedJsonRoutes()) {
        if (entry.route.matches(request)) {
            return admit(entry, auth.user().userId(), auth.userSessionId());
        }
    }
    JsonResponse::badRequest(QStringLiteral("Wrong request path")).writeTo(response);
    return AdmittedCall();
}

void HttpRequestProcessorImpl::onHttpRequest(HttpRequestContext* context)
{
    // Only the calls admitted by their headers are left unanswered until their body has come.
    const AdmittedCall call = m_admittedCalls.take(context);
    if (call.entry == nullptr) {
        return;
    }
    // The parts of the body could not be kept, for want of descriptors or of room on the spool's
    // disk: no handler can serve it now. The spool logged the cause when it happened.
    const HttpMultipartFormData& form = context->request()->multipartFormData();
    if (form.isDataDropped()) {
        request_processor::droppedUploadAnswer(form).writeTo(context->response());
        return;
    }
    JsonRequestHandler* handler = call.entry->createHandler();
    handler->init(call.userId, call.userSessionId, context, m_networkMessageProcessor);
    handler->start();
}

} // namespace http_request_processor_impl

/*
 * Starts a handler for each connected socket and passes its request signals on as the server's
 * own. The create functions are virtual, so a subclass can supply its own sessions and contexts.
 */
#include "HttpServer.h"

#include "HttpRequestContext.h"
#include "HttpSession.h"
#include "HttpSessionPool.h"
#include "impl/ServerSocketHandler.h"

#include <QTcpSocket>

HttpServer::HttpServer(QObject* parent)
    : QObject(parent)
    , m_sessionPool(new HttpSessionPool(this))
{
}

void HttpServer::setKeepAliveLimits(int idleMs, int maxRequestsPerConnection)
{
    m_keepAliveIdleMs = idleMs;
    m_maxRequestsPerConnection = maxRequestsPerConnection;
}

HttpSession* HttpServer::createSession()
{
    // The session has no parent and is not yet in the pool; the caller has to add it or delete it.
    return new HttpSession(nullptr);
}

HttpRequestContext* HttpServer::createRequestContext(HttpRequest* request)
{
    return new HttpRequestContext(this, request, this);
}

void HttpServer::handleIncomingConnection(QTcpSocket* socket)
{
    // No earlier start time is known for this socket's first request.
    handleStartedConnection(socket, -1);
}

void HttpServer::handleStartedConnection(QTcpSocket* socket, qint64 requestStartedMs)
{
    auto* handler = new http_server_core_impl::ServerSocketHandler(socket, this, requestStartedMs);
    connect(handler, &http_server_core_impl::ServerSocketHandler::httpRequestHead, this, &HttpServer::httpRequestHead);
    connect(handler, &http_server_core_impl::ServerSocketHandler::httpRequest, this, &HttpServer::httpRequest);
}

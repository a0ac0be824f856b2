#include "RequestHandler.h"

#include "PelgarServer.h"
#include "Response.h"
#include "TcpConnectionPool.h"
#include "UserSessionPool.h"

#include <QMetaMethod>

RequestHandler::RequestHandler()
    : QObject(nullptr)
{
}

void RequestHandler::init(
    qint64 userId, PelgarServer* server, const QByteArray& connectionId, const QByteArray& userSessionId)
{
    m_userId = userId;
    m_server = server;
    m_connectionId = connectionId;
    m_userSessionId = userSessionId;
}

Engine* RequestHandler::engine() const
{
    return m_server->engine();
}

TcpConnection* RequestHandler::tcpConnection() const
{
    if (m_connectionId.isEmpty() || m_server == nullptr) {
        return nullptr;
    }
    return m_server->tcpConnectionPool()->connectionById(m_connectionId);
}

UserSession* RequestHandler::userSession() const
{
    if (m_userSessionId.isEmpty() || m_server == nullptr) {
        return nullptr;
    }
    return m_server->userSessionPool()->findByUserSessionId(m_userSessionId);
}

void RequestHandler::start()
{
    if (client_server_protocol::Response* response = handle()) {
        emitResponse(response);
    }
    deleteLater();
}

client_server_protocol::Response* RequestHandler::handle()
{
    return nullptr;
}

void RequestHandler::finalize(client_server_protocol::Response* response)
{
    emitResponse(response);
    deleteLater();
}

void RequestHandler::emitResponse(client_server_protocol::Response* response)
{
    if (!isSignalConnected(QMetaMethod::fromSignal(&RequestHandler::responseCreated))) {
        delete response;
        return;
    }
    emit responseCreated(response);
}

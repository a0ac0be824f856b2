#include "NetworkMessageProcessorImpl.h"

#include "Engine.h"
#include "NetworkMessage.h"
#include "NetworkMessageProcessorStats.h"
#include "PelgarServer.h"
#include "PermissionChecker.h"
#include "Request.h"
#include "RequestHandler.h"
#include "RequestHandlerFactory.h"
#include "Response.h"
#include "ServerErrorEvent.h"
#include "TcpConnection.h"
#include "User.h"
#include "UserEngine.h"
#include "UserSession.h"
#include "UserSessionExpirer.h"
#include "UserSessionPool.h"

#include <QDebug>

using client_server_protocol::NetworkMessage;
using client_server_protocol::ResponseError;
using client_server_protocol::ServerErrorEvent;

namespace network_message_processor_impl {

namespace {

void startRequestHandler(RequestHandler* handler, TcpConnection* connection)
{
    QObject::connect(handler, &RequestHandler::responseCreated, connection, &TcpConnection::sendToClientWithDeletion);
    handler->start();
}

ServerErrorEvent unhandledCaseEvent(const NetworkMessage& message)
{
    return ServerErrorEvent(QStringLiteral("Unhandled case: ") + QString::number(message.type().value()));
}

} // namespace

NetworkMessageProcessorImpl::NetworkMessageProcessorImpl(PelgarServer* server, QObject* parent)
    : QObject(parent)
    , m_server(server)
    , m_stats(new NetworkMessageProcessorStats(this))
{
}

void NetworkMessageProcessorImpl::onNetworkMessage(const NetworkMessage& message, TcpConnection* connection)
{
    m_stats->onProcessingStarted();
    process(message, connection);
    m_stats->onProcessingFinished(message.type());
}

void NetworkMessageProcessorImpl::process(const NetworkMessage& message, TcpConnection* connection)
{
    if (message.isRequest() && isPreLoginRequestType(message.type())) {
        if (RequestHandler* handler = createPreLoginRequestHandler(message, m_server, connection->connectionId())) {
            startRequestHandler(handler, connection);
            return;
        }
        connection->sendToClient(unhandledCaseEvent(message));
        return;
    }

    UserSession* session = m_server->userSessionPool()->findByUserSessionId(connection->userSessionId());
    if (session == nullptr) {
        connection->sendToClient(
            ServerErrorEvent(QStringLiteral("You need to login first to perform this action: ") + message.toString()));
        return;
    }
    session->userSessionExpirer()->touch();

    const Permission permission = checkPermission(message, session->userId());
    if (!permission.isGranted()) {
        refusePermission(message, permission, connection);
        return;
    }

    if (message.isRequest()) {
        if (RequestHandler* handler = createRequestHandler(
                message, session->userId(), session->userSessionId(), m_server, connection->connectionId())) {
            startRequestHandler(handler, connection);
            return;
        }
    }
    connection->sendToClient(unhandledCaseEvent(message));
}

void NetworkMessageProcessorImpl::refusePermission(
    const NetworkMessage& message, const Permission& permission, TcpConnection* connection)
{
    const QString text = permission.toString();
    if (message.isRequest()) {
        const QSharedPointer<client_server_protocol::Response> response = NetworkMessage::createErrorResponse(
            static_cast<const client_server_protocol::Request&>(message), ResponseError(text));
        if (response) {
            connection->sendToClient(*response);
            return;
        }
    }
    connection->sendToClient(ServerErrorEvent(text));
}

Permission NetworkMessageProcessorImpl::checkPermission(const NetworkMessage& message, qint64 userId) const
{
    const Permission permission = PermissionChecker(userId, m_server->engine()).checkPermission(message);
    if (!permission.isGranted()) {
        const User user = m_server->engine()->userEngine()->userByUserId(userId);
        qWarning().noquote() << QStringLiteral("Permission denied, operation '%1', user '%2', denial reason: '%3'")
                                    .arg(message.type().name(), user.isNull() ? QString() : user.userName(),
                                        permission.reasonText().isEmpty() ? QStringLiteral("Not specified")
                                                                          : permission.reasonText());
    }
    return permission;
}

} // namespace network_message_processor_impl

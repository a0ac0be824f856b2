/*
 * Wires the server's connection pool to request processing and forwards the public calls to an
 * implementation object. The constructor hands out the push text builders, then connects the
 * pool's signals for decoded messages, refused messages and answered pings to the implementation.
 * Callers with a transport of their own come in through the admit methods or the handler factories
 * and act on the result themselves.
 */
#include "NetworkMessageProcessor.h"

#include "CallManager.h"
#include "EngineEventHandler.h"
#include "NetworkMessageProcessorImpl.h"
#include "PelgarServer.h"
#include "PushNotificationTexts.h"
#include "RequestHandlerFactory.h"
#include "TcpConnection.h"
#include "TcpConnectionPool.h"

using network_message_processor_impl::NetworkMessageProcessorImpl;

NetworkMessageProcessor::NetworkMessageProcessor(PelgarServer* server, QObject* parent)
    : QObject(parent)
    , m_impl(new NetworkMessageProcessorImpl(server, parent))
{
    // The push texts belong to request processing, which builds on the server core: the core
    // gets them from here.
    server->engineEventHandler()->setTextMessagePushNotificationBuilder(&makeTextMessagePushNotification);
    server->callManager()->setCallPushNotificationBuilder(&makeCallPushNotification);
    connect(server->tcpConnectionPool(), &TcpConnectionPool::networkMessage, m_impl,
        &NetworkMessageProcessorImpl::onNetworkMessage);
    connect(server->tcpConnectionPool(), &TcpConnectionPool::messageRefused, m_impl,
        &NetworkMessageProcessorImpl::onMessageRefused);
    // A ping's answer needs nothing of the main thread: the socket workers give it and report
    // what the session keeps of it.
    connect(server->tcpConnectionPool(), &TcpConnectionPool::pingsAnswered, m_impl,
        &NetworkMessageProcessorImpl::onPingsAnswered);
    // Switched on last, once the signal that reports these pings has its receiver.
    server->tcpConnectionPool()->setPingsAnsweredByWorkers(true);
}

PelgarServer* NetworkMessageProcessor::server() const
{
    return m_impl->server();
}

// The permission step alone: no session is looked up and no inactivity timer restarted, though a
// denial is logged.
Permission NetworkMessageProcessor::checkPermission(
    const client_server_protocol::NetworkMessage& message, qint64 userId) const
{
    return m_impl->checkPermission(message, userId);
}

RequestHandler* NetworkMessageProcessor::createPreLoginRequestHandler(
    const client_server_protocol::NetworkMessage& message) const
{
    // The empty last argument takes the place of the connection id, as this caller has no
    // connection.
    return network_message_processor_impl::createPreLoginRequestHandler(message, m_impl->server(), QByteArray());
}

RequestHandler* NetworkMessageProcessor::createRequestHandler(
    const client_server_protocol::NetworkMessage& message, qint64 userId, const QByteArray& userSessionId) const
{
    return network_message_processor_impl::createRequestHandler(
        message, userId, userSessionId, m_impl->server(), QByteArray());
}

RequestAdmission NetworkMessageProcessor::admit(const client_server_protocol::NetworkMessage& message,
    const QByteArray& userSessionId, const QByteArray& connectionId) const
{
    return m_impl->admit(message, userSessionId, connectionId);
}

RequestAdmission NetworkMessageProcessor::admitWebRequest(
    const client_server_protocol::NetworkMessage& message, qint64 userId, const QByteArray& userSessionId) const
{
    // A session id wins over the user id. With user 7 and a session id, admit gets -1 and takes
    // the user from the session; with user 7 and no session id, it gets 7 and skips the session
    // step.
    return m_impl->admit(message, userSessionId, QByteArray(), userSessionId.isEmpty() ? userId : -1);
}

RequestResult NetworkMessageProcessor::handleStatelessRequest(const client_server_protocol::Request&, qint64)
{
    return RequestResult { nullptr, QStringLiteral("Unsupported") };
}

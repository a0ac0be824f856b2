/*
 * Joins the connection to the control server with the code that acts on its messages. A payload
 * that arrives is decoded and emitted as a message, which the processor handles before the emit
 * returns; replies are encoded in sendToServer and leave by the same connection. Pings go out on
 * every new connection and at each timer tick, and an answer to one arms the connection's silence
 * check.
 */
#include "pelgar_server_control_executor_impl/PelgarServerControlExecutorImpl.h"

#include "pelgar_server_control_executor_impl/ClientConnection.h"
#include "pelgar_server_control_executor_impl/ControlMessageProcessor.h"
#include "pelgar_server_control_protocol/ControlPingRequest.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QTimer>

#include <memory>

namespace pelgar_server_control_executor_impl {

using pelgar_server_control_protocol::NetworkMessage;

PelgarServerControlExecutorImpl::PelgarServerControlExecutorImpl(Engine* engine, const HostPort& controlServer,
    const HostPort& ownListenAddress, QObject* parent, int pingIntervalMs)
    : PelgarServerControlExecutor(parent)
    , m_engine(engine)
    // A child, so that it goes with the executor at the end of the process.
    , m_connection(new ClientConnection(controlServer, this))
    , m_listenHostPort(ownListenAddress)
    , m_processor(new NetworkMessageProcessor(this))
    , m_pingTimer(new QTimer(this))
{
    connect(
        m_connection, &ClientConnection::incomingMessage, this, &PelgarServerControlExecutorImpl::onIncomingMessage);
    connect(m_connection, &ClientConnection::connectedToServer, this,
        &PelgarServerControlExecutorImpl::onConnectedToServer);
    // Runs whether connected or not; a ping while down is only logged.
    connect(m_pingTimer, &QTimer::timeout, this, &PelgarServerControlExecutorImpl::sendPingRequestToServer);
    m_pingTimer->start(pingIntervalMs);
}

void PelgarServerControlExecutorImpl::start()
{
    m_connection->start();
}

void PelgarServerControlExecutorImpl::sendToServer(const NetworkMessage& message)
{
    m_connection->sendToServer(message.toByteArray());
}

void PelgarServerControlExecutorImpl::onIncomingMessage(const QByteArray& payload)
{
    const std::unique_ptr<NetworkMessage> message(NetworkMessage::createFromByteArray(payload));
    // A payload that cannot be decoded is logged and dropped; the connection stays up.
    if (!message) {
        qCritical() << "Cannot create Message from QByteArray";
        return;
    }
    // The message lives only until this function returns, so receivers must be connected directly
    // and must not keep the pointer.
    emit incomingMessage(message.get());
}

void PelgarServerControlExecutorImpl::onPingAnswered()
{
    // Repeated for each answer, as a new connection starts without the check. The limit follows
    // the interval in use: 2 * 30000 = 60000 ms by default, 2000 ms for a ping interval of 1000.
    m_connection->dropWhenSilentFor(kSilentPingIntervals * m_pingTimer->interval());
}

void PelgarServerControlExecutorImpl::onConnectedToServer()
{
    // Pinging at once, not at the next tick, lets the silence check start early in the
    // connection's life.
    sendPingRequestToServer();
}

void PelgarServerControlExecutorImpl::sendPingRequestToServer()
{
    sendToServer(
        pelgar_server_control_protocol::PingRequest(pelgar_server_control_protocol::Request::generateRequestId(),
            QDateTime::currentMSecsSinceEpoch(), QCoreApplication::applicationPid()));
}

} // namespace pelgar_server_control_executor_impl

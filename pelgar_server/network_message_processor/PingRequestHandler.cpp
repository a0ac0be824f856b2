/*
 * Answers a ping with both clocks and files the round trip the client measured for its previous
 * ping, since the current one is not over until this answer arrives. The answer does not depend on
 * finding a session.
 */
#include "PingRequestHandler.h"

#include "PelgarServer.h"
#include "PingResponse.h"
#include "TcpConnection.h"
#include "UserSession.h"
#include "UserSessionPool.h"

#include <QDateTime>
#include <QDebug>

namespace network_message_processor_impl {

PingRequestHandler::PingRequestHandler(const client_server_protocol::NetworkMessage& message)
    : m_request(static_cast<const client_server_protocol::PingRequest&>(message))
{
}

client_server_protocol::Response* PingRequestHandler::handle()
{
    auto* response = new client_server_protocol::PingResponse(
        m_request.requestId(), m_request.clientTimestampUtcInMillis(), QDateTime::currentMSecsSinceEpoch());
    const TcpConnection* connection = tcpConnection();
    // A connection without a session id has no history to add to, so the ping is answered and
    // nothing is recorded.
    if (connection == nullptr || connection->userSessionId().isEmpty()) {
        return response;
    }
    if (UserSession* session = server()->userSessionPool()->findByUserSessionId(connection->userSessionId())) {
        // Uses the session the connection carries now, not the id given to init().
        session->pingTimes().append(m_request.previousRoundTripTimeInMillis());
    } else {
        qCritical().noquote() << "UserSession not found by userSessionId="
                + QString::fromLatin1(connection->userSessionId().toHex());
    }
    return response;
}

} // namespace network_message_processor_impl

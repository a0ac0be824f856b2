/*
 * Answers a request to attach one more connection to an existing session: the session id the
 * client sent is looked up in the server's pool, a miss is answered with UserSessionNotFound, and
 * a hit is written onto the connection the request came over before Success goes back.
 */
#include "InitConnectionRequestHandler.h"

#include "InitConnectionResponse.h"
#include "PelgarServer.h"
#include "TcpConnection.h"
#include "UserSessionPool.h"

namespace network_message_processor_impl {

InitConnectionRequestHandler::InitConnectionRequestHandler(const client_server_protocol::NetworkMessage& message)
    : m_request(static_cast<const client_server_protocol::InitConnectionRequest&>(message))
{
}

client_server_protocol::Response* InitConnectionRequestHandler::handle()
{
    using client_server_protocol::InitConnectionResponse;
    const QByteArray userSessionId = m_request.userSessionId();
    // An empty id is turned away without asking the pool.
    if (userSessionId.isEmpty() || server()->userSessionPool()->findByUserSessionId(userSessionId) == nullptr) {
        return new InitConnectionResponse(m_request.requestId(), InitConnectionResponse::UserSessionNotFound);
    }
    // The connection refuses, and logs, a second binding.
    if (TcpConnection* connection = tcpConnection()) {
        connection->setUserSessionId(userSessionId);
    }
    return new InitConnectionResponse(m_request.requestId(), InitConnectionResponse::Success);
}

} // namespace network_message_processor_impl

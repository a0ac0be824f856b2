/*
 * Answers a client's handshake by comparing its protocol version with the supported range. The
 * version is recorded on the connection first, then the range decides whether the response carries
 * an error. Accepted and refused clients get the same kind of response, with the range, the server
 * id and the message types filled in, so a refused client can still learn what the server speaks.
 */
#include "HandshakeRequestHandler.h"

#include "Engine.h"
#include "FlatSet.h"
#include "HandshakeResponse.h"
#include "PelgarServer.h"
#include "ServerPropertyEngine.h"
#include "TcpConnection.h"

namespace network_message_processor_impl {

namespace {
// Both bounds are inclusive, so with 21 and 21 a client announcing 20 or 22 is refused.
constexpr qint16 kMinProtocolVersionSupportedByServer = 21;
constexpr qint16 kMaxProtocolVersionSupportedByServer = 21;
} // namespace

// The cast is unchecked: the message must really be a HandshakeRequest. The handler keeps its own
// request object, not a reference to the argument.
HandshakeRequestHandler::HandshakeRequestHandler(const client_server_protocol::NetworkMessage& message)
    : m_request(static_cast<const client_server_protocol::HandshakeRequest&>(message))
{
}

client_server_protocol::Response* HandshakeRequestHandler::handle()
{
    using namespace client_server_protocol;
    const qint32 clientVersion = m_request.clientProtocolVersion();
    // Stored also when refused: the handshake is done either way.
    if (TcpConnection* connection = tcpConnection()) {
        connection->setClientProtocolVersion(clientVersion);
    }
    ResponseError error;
    if (clientVersion < kMinProtocolVersionSupportedByServer || clientVersion > kMaxProtocolVersionSupportedByServer) {
        error = ResponseError(QStringLiteral("Unsupported protocol version provided by client: ")
            + QString::number(clientVersion) + QStringLiteral("; while server expects protocol version from ")
            + QString::number(kMinProtocolVersionSupportedByServer) + QStringLiteral(" to ")
            + QString::number(kMaxProtocolVersionSupportedByServer));
    }
    // Allocated here and handed to the caller; the handler keeps no pointer to it.
    return new HandshakeResponse(m_request.requestId(), error, kMinProtocolVersionSupportedByServer,
        kMaxProtocolVersionSupportedByServer, HostPort(), server()->engine()->serverPropertyEngine()->serverId(),
        NetworkMessageType::sortedValues());
}

} // namespace network_message_processor_impl

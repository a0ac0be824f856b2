// The requests that set a connection up and keep it alive: handshake, ping, binding to an
// existing session, and logout.
#include "Engine.h"
#include "FlatSet.h"
#include "HandshakeRequest.h"
#include "HandshakeResponse.h"
#include "InitConnectionRequest.h"
#include "InitConnectionResponse.h"
#include "LogoutRequest.h"
#include "LogoutResponse.h"
#include "NetworkMessageProcessorImpl.h"
#include "PelgarServer.h"
#include "PingRequest.h"
#include "PingResponse.h"
#include "RequestHandlerOf.h"
#include "ServerPropertyEngine.h"
#include "TcpConnection.h"
#include "UserSession.h"
#include "UserSessionPool.h"

#include <QDateTime>
#include <QDebug>

namespace network_message_processor_impl {

using namespace client_server_protocol;

// Stores the protocol version the client announced and answers with the versions, identity
// and message types of the server; an unsupported version is refused in the answer only.
class HandshakeRequestHandler : public RequestHandlerOf<HandshakeRequest, HandshakeResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

    static constexpr qint16 kMinProtocolVersionSupportedByServer = 21;
    static constexpr qint16 kMaxProtocolVersionSupportedByServer = 21;

    Response* handle() override
    {
        const qint32 clientVersion = request().clientProtocolVersion();
        // Stored also when refused: the handshake is done either way.
        if (TcpConnection* connection = tcpConnection()) {
            connection->setClientProtocolVersion(clientVersion);
        }
        ResponseError error;
        if (clientVersion < kMinProtocolVersionSupportedByServer
            || clientVersion > kMaxProtocolVersionSupportedByServer) {
            error = ResponseError(QStringLiteral("Unsupported protocol version provided by client: ")
                + QString::number(clientVersion) + QStringLiteral("; while server expects protocol version from ")
                + QString::number(kMinProtocolVersionSupportedByServer) + QStringLiteral(" to ")
                + QString::number(kMaxProtocolVersionSupportedByServer));
        }
        return reply(error, kMinProtocolVersionSupportedByServer, kMaxProtocolVersionSupportedByServer, HostPort(),
            engine()->serverPropertyEngine()->serverId(), NetworkMessageType::sortedValues());
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(HandshakeRequest)

// Echoes the client's clock with the server's and keeps the client's last round trip in its
// session's history.
class PingRequestHandler : public RequestHandlerOf<PingRequest, PingResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

    Response* handle() override
    {
        // A connection's socket worker answers its pings itself, in the same words; this serves
        // a ping handed to the processor directly.
        keepPingRoundTrips(server(), tcpConnection(), { request().previousRoundTripTimeInMillis() });
        return reply(request().clientTimestampUtcInMillis(), QDateTime::currentMSecsSinceEpoch());
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(PingRequest)

// Binds the connection to a session the client already has (a second connection of it, or
// one after a reconnect).
class InitConnectionRequestHandler : public RequestHandlerOf<InitConnectionRequest, InitConnectionResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

    Response* handle() override
    {
        const QByteArray userSessionId = request().userSessionId();
        if (userSessionId.isEmpty() || server()->userSessionPool()->findByUserSessionId(userSessionId) == nullptr) {
            return reply(InitConnectionResponse::UserSessionNotFound);
        }
        // The connection refuses, and logs, a second binding.
        if (TcpConnection* connection = tcpConnection()) {
            connection->setUserSessionId(userSessionId);
        }
        return reply(InitConnectionResponse::Success);
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(InitConnectionRequest)

// Ends the sender's session.
class LogoutRequestHandler : public RequestHandlerOf<LogoutRequest, LogoutResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

    Response* handle() override
    {
        // Deleted after the response is on its way to the connection.
        if (UserSession* session = userSession()) {
            endUserSession(session);
        }
        return reply();
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(LogoutRequest)

} // namespace network_message_processor_impl

#include "RequestHandlerFactory.h"

#include "HandshakeRequestHandler.h"
#include "InitConnectionRequestHandler.h"
#include "LoginRequestHandler.h"
#include "LogoutRequestHandler.h"
#include "NetworkMessage.h"
#include "PingRequestHandler.h"
#include "RequestTypesAwaitingHandlers.h"
#include "TestPushNotificationRequestHandler.h"

#include <algorithm>

using client_server_protocol::NetworkMessage;
using client_server_protocol::NetworkMessageType;

namespace network_message_processor_impl {

RequestHandler* createPreLoginRequestHandler(
    const NetworkMessage& message, PelgarServer* server, const QByteArray& connectionId)
{
    RequestHandler* handler = nullptr;
    switch (message.type().value()) {
    case NetworkMessageType::HandshakeRequest:
        handler = new HandshakeRequestHandler(message);
        break;
    case NetworkMessageType::PingRequest:
        handler = new PingRequestHandler(message);
        break;
    case NetworkMessageType::LoginRequest:
        handler = new LoginRequestHandler(message);
        break;
    case NetworkMessageType::InitConnectionRequest:
        handler = new InitConnectionRequestHandler(message);
        break;
    default:
        return nullptr;
    }
    handler->init(-1, server, connectionId, QByteArray());
    return handler;
}

RequestHandler* createRequestHandler(const NetworkMessage& message, qint64 userId, const QByteArray& userSessionId,
    PelgarServer* server, const QByteArray& connectionId)
{
    RequestHandler* handler = nullptr;
    switch (message.type().value()) {
    case NetworkMessageType::LogoutRequest:
        handler = new LogoutRequestHandler(message);
        break;
    case NetworkMessageType::TestPushNotificationRequest:
        handler = new TestPushNotificationRequestHandler(message);
        break;
    default:
        return nullptr;
    }
    handler->init(userId, server, connectionId, userSessionId);
    return handler;
}

bool isPreLoginRequestType(NetworkMessageType type)
{
    switch (type.value()) {
    case NetworkMessageType::HandshakeRequest:
    case NetworkMessageType::PingRequest:
    case NetworkMessageType::LoginRequest:
    case NetworkMessageType::InitConnectionRequest:
        return true;
    default:
        return std::find(awaiting_handlers::kPreLoginRequestTypes.begin(),
                   awaiting_handlers::kPreLoginRequestTypes.end(), type.value())
            != awaiting_handlers::kPreLoginRequestTypes.end();
    }
}

} // namespace network_message_processor_impl

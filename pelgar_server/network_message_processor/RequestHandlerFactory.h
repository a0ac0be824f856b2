#pragma once

#include "NetworkMessageType.h"

#include <QByteArray>

class PelgarServer;
class RequestHandler;

namespace client_server_protocol {
class NetworkMessage;
}

namespace network_message_processor_impl {

// The handler of a request that may come before login, initialised with user id -1 and no
// session; null for any other type and for a pre-login type whose handler is still to come.
RequestHandler* createPreLoginRequestHandler(
    const client_server_protocol::NetworkMessage& message, PelgarServer* server, const QByteArray& connectionId);

// The handler of a request of a logged-in user; null for a type without one.
RequestHandler* createRequestHandler(const client_server_protocol::NetworkMessage& message, qint64 userId,
    const QByteArray& userSessionId, PelgarServer* server, const QByteArray& connectionId);

// Whether a request of the type is answered without a session (whether or not its handler
// exists yet).
bool isPreLoginRequestType(client_server_protocol::NetworkMessageType type);

} // namespace network_message_processor_impl

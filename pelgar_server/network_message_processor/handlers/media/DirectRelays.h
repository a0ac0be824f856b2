#pragma once

class PelgarServer;
class TcpConnection;
class UserSession;

namespace client_server_protocol {
class NetworkMessage;
}

namespace network_message_processor_impl {

// Relays a broadcast, command or event that passed the gate to the connections it is meant
// for; false when its type is not relayed at all.
bool relayDirectly(const client_server_protocol::NetworkMessage& message, PelgarServer* server, UserSession* session,
    TcpConnection* connection);

} // namespace network_message_processor_impl

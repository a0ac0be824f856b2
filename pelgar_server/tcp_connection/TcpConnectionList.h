#pragma once

#include <QByteArray>
#include <QList>

class TcpConnection;

namespace client_server_protocol {
class NetworkMessage;
}

// Connections in the order the list was filled; it neither owns nor watches them.
class TcpConnectionList : public QList<TcpConnection*> {
public:
    using QList<TcpConnection*>::QList;
    TcpConnectionList() = default;
    TcpConnectionList(const QList<TcpConnection*>& connections);

    // The connections whose client protocol version lies in the range, each once, nulls left out.
    TcpConnectionList allByClientProtocolVersionRange(short minimum, short maximum) const;
    void removeAllByUserSessionId(const QByteArray& userSessionId);
    // A copy to each connection that has completed its handshake.
    void sendToClient(const client_server_protocol::NetworkMessage& networkMessage) const;
};

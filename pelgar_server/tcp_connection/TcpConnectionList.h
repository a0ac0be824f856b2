#pragma once

#include "SharedNetworkMessage.h"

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
    // To each connection that has completed its handshake; one copy serves them all.
    void sendToClient(const client_server_protocol::NetworkMessage& networkMessage) const;
    // The same object to each connection that has completed its handshake.
    void sendSharedToClient(const SharedOutgoingNetworkMessage& message) const;
};

#pragma once

#include "SharedNetworkMessage.h"

#include <QByteArray>
#include <QList>

#include <utility>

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
    // To each connection that has completed its handshake; one copy serves them all. An
    // unhurried message may wait a little to share its writes (OutgoingNetworkMessage).
    void sendToClient(const client_server_protocol::NetworkMessage& networkMessage, bool isUnhurried = false) const;
    // The same object to each connection that has completed its handshake.
    void sendSharedToClient(const SharedOutgoingNetworkMessage& message) const;
    // The same object to each connection of the list, handshake or not; each connection gets
    // its messages in the order they were sent, whichever way.
    void sendSharedToEach(const SharedOutgoingNetworkMessage& message) const;
};

namespace tcp_connection_impl {
class TcpSocketWorkerThread;
}

// The recipients of several messages in a row sorted out once: those of the connections that
// completed their handshake and whose sockets have not gone, each once, by worker thread. Each
// message then costs a call per thread. Valid for the turn it was made in: connections that go
// later are not watched.
class TcpConnectionFanOut {
public:
    explicit TcpConnectionFanOut(const TcpConnectionList& connections);

    bool isEmpty() const { return m_recipients.isEmpty(); }
    // As sendSharedToClient would, to the connections still open when this was made.
    void send(const SharedOutgoingNetworkMessage& message) const;
    // Several in a row, in their order: held for the commit as one, so that a long run of
    // messages costs the recipients once, not once per message.
    void send(const QList<SharedOutgoingNetworkMessage>& messages) const;

    // Worker serial numbers by thread.
    using Batches = QList<std::pair<tcp_connection_impl::TcpSocketWorkerThread*, QList<quint64>>>;

private:
    TcpConnectionList m_recipients;
    Batches m_batches;
};

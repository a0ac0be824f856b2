#include "TcpConnectionList.h"

#include "OutgoingNetworkMessage.h"
#include "TcpConnection.h"

#include <QDebug>
#include <QSet>

#include <limits>

TcpConnectionList::TcpConnectionList(const QList<TcpConnection*>& connections)
    : QList<TcpConnection*>(connections)
{
}

TcpConnectionList TcpConnectionList::allByClientProtocolVersionRange(short minimum, short maximum) const
{
    TcpConnectionList selected;
    QSet<const TcpConnection*> taken;
    taken.reserve(size());
    for (TcpConnection* connection : *this) {
        if (connection == nullptr) {
            qCritical() << "The nullptr encountered while a Connection* expected.";
            continue;
        }
        if (taken.contains(connection)) {
            qCritical() << "Duplicate connection encountered. Ignored.";
            continue;
        }
        const int version = connection->clientProtocolVersion();
        if (version < minimum || version > maximum) {
            continue;
        }
        taken.insert(connection);
        selected.append(connection);
    }
    return selected;
}

void TcpConnectionList::removeAllByUserSessionId(const QByteArray& userSessionId)
{
    removeIf([&userSessionId](const TcpConnection* connection) {
        if (connection == nullptr) {
            qCritical() << "The nullptr encountered while a Connection* expected.";
            return true;
        }
        return connection->userSessionId() == userSessionId;
    });
}

namespace {

// A client that has not completed its handshake (version -1) gets nothing.
TcpConnectionList connectionsWithHandshake(const TcpConnectionList& connections)
{
    return connections.allByClientProtocolVersionRange(0, std::numeric_limits<short>::max());
}

} // namespace

void TcpConnectionList::sendToClient(const client_server_protocol::NetworkMessage& networkMessage) const
{
    const TcpConnectionList recipients = connectionsWithHandshake(*this);
    if (recipients.isEmpty()) {
        return;
    }
    const SharedOutgoingNetworkMessage message = OutgoingNetworkMessage::copyOf(networkMessage);
    if (message == nullptr) {
        return;
    }
    for (TcpConnection* connection : recipients) {
        connection->sendSharedToClient(message);
    }
}

void TcpConnectionList::sendSharedToClient(const SharedOutgoingNetworkMessage& message) const
{
    for (TcpConnection* connection : connectionsWithHandshake(*this)) {
        connection->sendSharedToClient(message);
    }
}

/*
 * Keeps the register of live connections and relays their signals. A new connection is entered by
 * its id, wired and announced; once bound to a session it is also entered under that session's id.
 * When its socket goes, it is deleted later, and its destruction signal takes it out of both
 * tables.
 */
#include "TcpConnectionPool.h"

#include "TcpConnection.h"

#include <utility>

TcpConnectionPool::TcpConnectionPool(QObject* parent)
    : QObject(parent)
{
}

TcpConnectionPool::~TcpConnectionPool()
{
    // Unwired from this pool first, so that their end reaches none of its slots.
    const QHash<QByteArray, TcpConnection*> connections = std::exchange(m_connectionsById, {});
    m_connectionsByUserSessionId.clear();
    for (TcpConnection* connection : connections) {
        // Removes only the links to this pool, so the deletions below emit none of the pool's own
        // signals.
        disconnect(connection, nullptr, this, nullptr);
        delete connection;
    }
}

// Connections have no parent: a child leaves its parent's list by a search through all its
// siblings, which would make every disconnect cost more the more clients are connected. The
// pool deletes what is left of them itself.
void TcpConnectionPool::createConnection(QTcpSocket* socket)
{
    addConnection(new TcpConnection(socket, nullptr));
}

void TcpConnectionPool::createConnectionOfWorker(
    tcp_connection_impl::TcpSocketWorker* worker, const QHostAddress& peerAddress)
{
    addConnection(new TcpConnection(worker, peerAddress, nullptr));
}

void TcpConnectionPool::addConnection(TcpConnection* connection)
{
    // Registered before it is announced, so a receiver of connectionCreated can already find it by
    // its id.
    m_connectionsById.insert(connection->connectionId(), connection);
    if (m_arePingsAnsweredByWorkers) {
        connection->letWorkerAnswerPings();
    }
    connect(connection, &TcpConnection::networkMessage, this, &TcpConnectionPool::networkMessage);
    connect(connection, &TcpConnection::messageRefused, this, &TcpConnectionPool::messageRefused);
    connect(connection, &TcpConnection::pingsAnswered, this, &TcpConnectionPool::pingsAnswered);
    // Deletion waits for the event loop, so the other receivers of this signal can still use the
    // connection.
    connect(connection, &TcpConnection::disconnectedFromHost, connection, &QObject::deleteLater);
    connect(connection, &TcpConnection::userSessionIdSet, this, &TcpConnectionPool::onUserSessionIdSet);
    connect(
        connection, &TcpConnection::isAboutToBeDestroyed, this, &TcpConnectionPool::onConnectionIsAboutToBeDestroyed);
    emit connectionCreated(connection);
}

TcpConnection* TcpConnectionPool::connectionById(const QByteArray& connectionId) const
{
    return m_connectionsById.value(connectionId, nullptr);
}

TcpConnectionList TcpConnectionPool::connectionsByUserSessionId(const QByteArray& userSessionId) const
{
    return TcpConnectionList(m_connectionsByUserSessionId.values(userSessionId));
}

TcpConnection* TcpConnectionPool::lastBoundConnectionByUserSessionId(const QByteArray& userSessionId) const
{
    return m_connectionsByUserSessionId.value(userSessionId, nullptr);
}

int TcpConnectionPool::connectionCount() const
{
    return int(m_connectionsById.size());
}

void TcpConnectionPool::onUserSessionIdSet(TcpConnection* signalSender)
{
    // Adds to what the session already has instead of replacing it. If A and then B bind to one
    // session, B is found as the last bound; once B has gone, A is.
    m_connectionsByUserSessionId.insert(signalSender->userSessionId(), signalSender);
    emit userSessionIdSet(signalSender);
}

void TcpConnectionPool::onConnectionIsAboutToBeDestroyed(TcpConnection* connection)
{
    // Announced first, while lookups still find the connection; connectionDestroyed comes after
    // both removals, when connectionCount no longer includes it.
    emit connectionIsAboutToBeDestroyed(connection);
    m_connectionsById.remove(connection->connectionId());
    // Removes this pair only, as other connections may be bound to the same session. For a
    // connection that was never bound there is nothing to remove.
    m_connectionsByUserSessionId.remove(connection->userSessionId(), connection);
    emit connectionDestroyed();
}

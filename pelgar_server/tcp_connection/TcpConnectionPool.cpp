#include "TcpConnectionPool.h"

#include "TcpConnection.h"

TcpConnectionPool::TcpConnectionPool(QObject* parent)
    : QObject(parent)
{
}

TcpConnectionPool::~TcpConnectionPool()
{
    // The connections go with the base object, after their wiring to this pool is undone.
    m_connectionsById.clear();
    m_connectionsByUserSessionId.clear();
}

void TcpConnectionPool::createConnection(QTcpSocket* socket)
{
    addConnection(new TcpConnection(socket, this));
}

void TcpConnectionPool::createConnectionOfWorker(
    tcp_connection_impl::TcpSocketWorker* worker, const QHostAddress& peerAddress)
{
    addConnection(new TcpConnection(worker, peerAddress, this));
}

void TcpConnectionPool::addConnection(TcpConnection* connection)
{
    m_connectionsById.insert(connection->connectionId(), connection);
    connect(connection, &TcpConnection::networkMessage, this, &TcpConnectionPool::networkMessage);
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
    m_connectionsByUserSessionId.insert(signalSender->userSessionId(), signalSender);
    emit userSessionIdSet(signalSender);
}

void TcpConnectionPool::onConnectionIsAboutToBeDestroyed(TcpConnection* connection)
{
    emit connectionIsAboutToBeDestroyed(connection);
    m_connectionsById.remove(connection->connectionId());
    m_connectionsByUserSessionId.remove(connection->userSessionId(), connection);
    emit connectionDestroyed();
}

/*
 * Finds one connection object three ways: by session id, by the hash of that id and by user id.
 * The pool owns the objects; creation enters them in all three containers and deletion takes them
 * out of all three, so a pointer from a lookup is valid only until its session is deleted or the
 * pool is destroyed.
 */
#include "UdpConnectionPool.h"

#include "UdpConnection.h"

#include <QDebug>

namespace udp_datagram_processor_impl {

UdpConnectionPool::UdpConnectionPool(QObject* parent)
    : QObject(parent)
{
}

UdpConnectionPool::~UdpConnectionPool()
{
    // Each connection has one entry under its session id, so this frees it once; the other
    // containers hold the same pointers.
    qDeleteAll(m_byUserSessionId);
}

void UdpConnectionPool::createUdpConnection(
    qint64 userId, const QByteArray& userSessionId, const QByteArray& userSessionIdHash)
{
    if (m_byUserSessionId.contains(userSessionId)) {
        qCritical() << "This UdpConnectionPool contains UdpConnection with given userSessionId";
        return;
    }
    if (m_byUserSessionIdHash.contains(userSessionIdHash)) {
        // Two ids with one hash would let one session's datagrams be read as the other's.
        qCritical() << "This UdpConnectionPool contains UdpConnection with given userSessionIdHash";
        return;
    }
    auto* connection = new UdpConnection(userId, userSessionId, userSessionIdHash);
    m_byUserId.insert(userId, connection);
    m_byUserSessionId.insert(userSessionId, connection);
    m_byUserSessionIdHash.insert(userSessionIdHash, connection);
}

void UdpConnectionPool::deleteUdpConnectionByUserSessionId(const QByteArray& userSessionId)
{
    UdpConnection* connection = m_byUserSessionId.take(userSessionId);
    if (connection == nullptr) {
        qCritical() << "UdpConnection not found by userSessionId";
        return;
    }
    m_byUserSessionIdHash.remove(connection->userSessionIdHash());
    // Removes this pair only, so a user with two sessions keeps the other one. The keys are read
    // from the connection, which is why it is deleted last.
    m_byUserId.remove(connection->userId(), connection);
    delete connection;
}

UdpConnection* UdpConnectionPool::findByUserSessionIdHash(const QByteArray& userSessionIdHash) const
{
    return m_byUserSessionIdHash.value(userSessionIdHash, nullptr);
}

UdpConnection* UdpConnectionPool::findByUserSessionId(const QByteArray& userSessionId) const
{
    return m_byUserSessionId.value(userSessionId, nullptr);
}

QList<UdpConnection*> UdpConnectionPool::udpConnectionsByUserId(qint64 userId) const
{
    return m_byUserId.values(userId);
}

} // namespace udp_datagram_processor_impl

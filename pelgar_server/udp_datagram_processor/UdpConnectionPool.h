#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMultiHash>
#include <QObject>

namespace udp_datagram_processor_impl {

class UdpConnection;

// Owns the UDP side's connections, one per user session, and finds them by session id, by
// the id's hash and by user. A connection is in all three indexes or in none.
class UdpConnectionPool : public QObject {
public:
    explicit UdpConnectionPool(QObject* parent);
    ~UdpConnectionPool() override;

    void createUdpConnection(qint64 userId, const QByteArray& userSessionId, const QByteArray& userSessionIdHash);
    void deleteUdpConnectionByUserSessionId(const QByteArray& userSessionId);

    UdpConnection* findByUserSessionIdHash(const QByteArray& userSessionIdHash) const;
    UdpConnection* findByUserSessionId(const QByteArray& userSessionId) const;
    QList<UdpConnection*> udpConnectionsByUserId(qint64 userId) const;
    qsizetype count() const { return m_byUserSessionId.size(); }

private:
    QMultiHash<qint64, UdpConnection*> m_byUserId;
    QHash<QByteArray, UdpConnection*> m_byUserSessionId;
    QHash<QByteArray, UdpConnection*> m_byUserSessionIdHash;
};

} // namespace udp_datagram_processor_impl

#pragma once

#include "TcpConnectionList.h"

#include <QHash>
#include <QMultiHash>
#include <QObject>

class QHostAddress;
class QTcpSocket;
class TcpConnection;

namespace tcp_connection_impl {
class TcpSocketWorker;
}

namespace client_server_protocol {
class NetworkMessage;
}

// Creates and owns every framed-protocol connection, finds them by id and by user session,
// and funnels their messages into one signal.
class TcpConnectionPool : public QObject {
    Q_OBJECT

public:
    explicit TcpConnectionPool(QObject* parent = nullptr);
    ~TcpConnectionPool() override;

    void createConnection(QTcpSocket* socket);
    // The same for a socket already served by a worker on its pool thread.
    void createConnectionOfWorker(tcp_connection_impl::TcpSocketWorker* worker, const QHostAddress& peerAddress);
    // Null when the id is not registered.
    TcpConnection* connectionById(const QByteArray& connectionId) const;
    // Most recently bound first.
    TcpConnectionList connectionsByUserSessionId(const QByteArray& userSessionId) const;
    // The first of those, null for none; makes no list, as a fan-out asks it once per member.
    TcpConnection* lastBoundConnectionByUserSessionId(const QByteArray& userSessionId) const;
    int connectionCount() const;
    // Whether the workers of connections created from now on answer pings themselves and
    // report them (pingsAnswered), for whoever handles the messages to say. Off by default.
    void setPingsAnsweredByWorkers(bool isAnswered) { m_arePingsAnsweredByWorkers = isAnswered; }

signals:
    void connectionCreated(TcpConnection* connection);
    void userSessionIdSet(TcpConnection* connection);
    // The connection is still registered while this is delivered.
    void connectionIsAboutToBeDestroyed(TcpConnection* connection);
    void connectionDestroyed();
    void networkMessage(const client_server_protocol::NetworkMessage& networkMessage, TcpConnection* signalSender);
    void messageRefused(quint16 type, qint64 size, qint32 limit, TcpConnection* signalSender);
    void pingsAnswered(
        const QList<qint16>& previousRoundTripTimes, qint64 count, qint64 handlingNanos, TcpConnection* signalSender);

private slots:
    void onUserSessionIdSet(TcpConnection* signalSender);
    void onConnectionIsAboutToBeDestroyed(TcpConnection* connection);

private:
    void addConnection(TcpConnection* connection);

    bool m_arePingsAnsweredByWorkers = false;
    QHash<QByteArray, TcpConnection*> m_connectionsById;
    QMultiHash<QByteArray, TcpConnection*> m_connectionsByUserSessionId;
};

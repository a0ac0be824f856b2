#pragma once

#include <QObject>

class HostPort;
class QSslCertificate;
class QSslKey;
class QTcpServer;
class QTcpSocket;

namespace http_server_core_impl {

class TcpServer;

// Listens through the server's own TCP/TLS listener and announces every usable socket, a TLS
// socket once it is encrypted. A socket announced here is deleted when its peer disconnects.
class TcpListener : public QObject {
    Q_OBJECT

public:
    // A null certificate listens for plain TCP.
    TcpListener(
        const HostPort& address, const QSslCertificate& certificate, const QSslKey& key, QObject* parent = nullptr);

    quint16 port() const;

signals:
    void newConnection(QTcpSocket* socket);

private:
    QTcpServer* m_listener;
    TcpServer* m_server;
};

} // namespace http_server_core_impl

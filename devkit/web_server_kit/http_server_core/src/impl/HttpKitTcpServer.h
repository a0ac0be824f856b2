#pragma once

#include <QList>
#include <QSslError>
#include <QTcpServer>

class QSslSocket;
class QTcpSocket;

namespace http_server_core_impl {

// Announces accepted sockets: a plain one at once, a TLS one once its handshake has finished.
class TcpServer : public QTcpServer {
    Q_OBJECT

public:
    using QTcpServer::QTcpServer;

    // Takes an accepted socket over until it is announced; a TLS socket's handshake must have started.
    void adopt(QTcpSocket* socket);

signals:
    void newConnection(QTcpSocket* socket);

public slots:
    void onSslSocketPeerVerifyError(const QSslError& error);
    void onSslSocketSslErrors(const QList<QSslError>& errors);
};

} // namespace http_server_core_impl

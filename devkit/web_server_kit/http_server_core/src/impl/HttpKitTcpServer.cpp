#include "HttpKitTcpServer.h"

#include <QDebug>
#include <QSslSocket>

namespace http_server_core_impl {

void TcpServer::adopt(QTcpSocket* socket)
{
    // The socket frees itself once closed, whatever took it over. A slot of this server asking
    // which socket called would walk every socket connected to the server, for each close: with
    // thousands closing at once, that held the thread for seconds.
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater, Qt::UniqueConnection);
    auto* sslSocket = qobject_cast<QSslSocket*>(socket);
    if (sslSocket == nullptr || sslSocket->isEncrypted()) {
        emit newConnection(socket);
        return;
    }
    connect(sslSocket, &QSslSocket::encrypted, this, [this, sslSocket] { emit newConnection(sslSocket); });
    connect(sslSocket, &QSslSocket::peerVerifyError, this, &TcpServer::onSslSocketPeerVerifyError);
    connect(
        sslSocket, qOverload<const QList<QSslError>&>(&QSslSocket::sslErrors), this, &TcpServer::onSslSocketSslErrors);
}

void TcpServer::onSslSocketPeerVerifyError(const QSslError& error)
{
    qDebug() << "SSL Socket peer verify error: " << error;
}

void TcpServer::onSslSocketSslErrors(const QList<QSslError>& errors)
{
    for (const QSslError& error : errors) {
        qDebug() << error;
    }
}

} // namespace http_server_core_impl

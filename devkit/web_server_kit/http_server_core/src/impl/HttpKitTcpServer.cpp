#include "HttpKitTcpServer.h"

#include <QDebug>
#include <QSslSocket>

namespace http_server_core_impl {

void TcpServer::adopt(QTcpSocket* socket)
{
    auto* sslSocket = qobject_cast<QSslSocket*>(socket);
    if (sslSocket == nullptr || sslSocket->isEncrypted()) {
        connect(socket, &QTcpSocket::disconnected, this, &TcpServer::onSocketDisconnected);
        emit newConnection(socket);
        return;
    }
    connect(sslSocket, &QSslSocket::encrypted, this, &TcpServer::onSslSocketEncrypted);
    connect(sslSocket, &QSslSocket::peerVerifyError, this, &TcpServer::onSslSocketPeerVerifyError);
    connect(
        sslSocket, qOverload<const QList<QSslError>&>(&QSslSocket::sslErrors), this, &TcpServer::onSslSocketSslErrors);
    // A handshake that never completes must not leave the socket behind.
    connect(sslSocket, &QTcpSocket::disconnected, this, &TcpServer::onSocketDisconnected, Qt::UniqueConnection);
}

void TcpServer::onSslSocketEncrypted()
{
    auto* socket = qobject_cast<QTcpSocket*>(sender());
    if (socket == nullptr) {
        return;
    }
    connect(socket, &QTcpSocket::disconnected, this, &TcpServer::onSocketDisconnected, Qt::UniqueConnection);
    emit newConnection(socket);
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

void TcpServer::onSocketDisconnected()
{
    if (QObject* socket = sender()) {
        socket->deleteLater();
    }
}

} // namespace http_server_core_impl

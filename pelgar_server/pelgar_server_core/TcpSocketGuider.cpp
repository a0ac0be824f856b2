/*
 * Passes a classified socket on once its receiver is gone, and routes it on the server: HTTP by
 * signal, the rest to the connection pool.
 */
#include "TcpSocketGuider.h"

#include "PelgarServer.h"
#include "TcpConnectionPool.h"

#include <QDebug>
#include <QTcpSocket>
#include <QTimer>

TcpSocketGuider::TcpSocketGuider(QTcpSocket* socket, bool isHttp, qint64 connectedAtMsec, HandOver handOver)
    : QObject(nullptr)
    , m_socket(socket)
    , m_isHttp(isHttp)
    , m_connectedAtMsec(connectedAtMsec)
    , m_handOver(std::move(handOver))
{
}

void TcpSocketGuider::onReceiverDestroyed()
{
    // The zero timer lets the receiver's destruction finish before the socket changes hands.
    QTimer::singleShot(0, this, &TcpSocketGuider::handOver);
}

void TcpSocketGuider::handOver()
{
    // Deletion waits for the event loop, so the members are still valid in the call below.
    deleteLater();
    m_handOver(m_socket, m_isHttp, m_connectedAtMsec);
}

void TcpSocketGuider::handOverToServer(PelgarServer* server, QTcpSocket* socket, bool isHttp)
{
    if (server == nullptr) {
        delete socket;
        return;
    }
    if (!isHttp) {
        server->tcpConnectionPool()->createConnection(socket);
        return;
    }
    if (!server->isHttpRequestHandled()) {
        qDebug() << "An HTTP request arrived, but no web API takes it; the connection is closed.";
        delete socket;
        return;
    }
    emit server->httpRequest(socket);
}

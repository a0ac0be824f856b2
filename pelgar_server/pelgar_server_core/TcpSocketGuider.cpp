#include "TcpSocketGuider.h"

#include "PelgarServer.h"
#include "TcpConnectionPool.h"

#include <QDebug>
#include <QTcpSocket>
#include <QTimer>

TcpSocketGuider::TcpSocketGuider(QTcpSocket* socket, bool isHttp, PelgarServer* server)
    : QObject(nullptr)
    , m_socket(socket)
    , m_isHttp(isHttp)
    , m_server(server)
{
}

void TcpSocketGuider::onReceiverDestroyed()
{
    QTimer::singleShot(0, this, &TcpSocketGuider::handOver);
}

void TcpSocketGuider::handOver()
{
    deleteLater();
    if (m_server == nullptr) {
        delete m_socket;
        return;
    }
    if (!m_isHttp) {
        m_server->tcpConnectionPool()->createConnection(m_socket);
        return;
    }
    if (!m_server->isHttpRequestHandled()) {
        qDebug() << "An HTTP request arrived, but no web API takes it; the connection is closed.";
        delete m_socket;
        return;
    }
    emit m_server->httpRequest(m_socket);
}

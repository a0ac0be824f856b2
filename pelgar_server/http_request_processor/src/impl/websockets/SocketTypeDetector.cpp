#include "SocketTypeDetector.h"

#include "GreenTimer.h"
#include "GreenTimerContext.h"
#include "HttpServer.h"
#include "TlsSocket.h"

#include <QDebug>
#include <QPointer>
#include <QTcpSocket>

namespace http_request_processor_impl {

SocketTypeDetector::SocketTypeDetector(const QString& path, QObject* parent)
    : QObject(parent)
    , m_prefix("GET " + path.toUtf8() + ' ')
{
}

void SocketTypeDetector::detect(QTcpSocket* socket)
{
    if (m_watches.contains(socket)) {
        return;
    }
    // A peer that left while the socket was on its way here was heard by no one, and nothing it
    // sent can be answered.
    if (socket->state() == QAbstractSocket::UnconnectedState) {
        socket->deleteLater();
        return;
    }
    Watch watch;
    watch.connections = {
        connect(
            socket, &QTcpSocket::readyRead, this, [this, socket] { check(socket); }, Qt::QueuedConnection),
        connect(socket, &QTcpSocket::disconnected, this,
            [this, socket] {
                unwatch(socket);
                socket->deleteLater();
            }),
        connect(socket, &QObject::destroyed, this, [this, socket] { delete m_watches.take(socket).deadline; }),
    };
    // The socket's first bytes have come: its request head has begun.
    watch.startedMs = GreenTimerContext::now();
    watch.deadline = new GreenTimer(this);
    watch.deadline->setSingleShot(true);
    connect(watch.deadline, &GreenTimer::timeout, this, [this, socket] { timeOut(socket); });
    watch.deadline->start(HttpServer::kRequestTimeoutMs);
    m_watches.insert(socket, watch);
    if (socket->bytesAvailable() > 0) {
        QMetaObject::invokeMethod(
            this,
            [this, socket = QPointer<QTcpSocket>(socket)] {
                if (socket) {
                    check(socket);
                }
            },
            Qt::QueuedConnection);
    }
}

void SocketTypeDetector::check(QTcpSocket* socket)
{
    if (!m_watches.contains(socket)) {
        return;
    }
    const QByteArray head = peekSocketInput(socket, m_prefix.size());
    // Only what may still become the prefix is waited for: a complete request shorter than the
    // prefix (GET / HTTP/1.0 and its blank line) is judged at once.
    if (head.size() < m_prefix.size() && m_prefix.startsWith(head)) {
        return;
    }
    const Watch watch = unwatch(socket);
    if (head == m_prefix) {
        emit newWebSocketConnection(socket);
    } else {
        emit newTcpSocketConnection(socket, watch.startedMs);
    }
}

void SocketTypeDetector::timeOut(QTcpSocket* socket)
{
    if (!m_watches.contains(socket)) {
        return;
    }
    unwatch(socket);
    m_timeoutLog.passLine(QtWarningMsg, [](QDebug& line) {
        line << "A request head did not come whole within" << HttpServer::kRequestTimeoutMs / 1000
             << "s of its first byte; closing the connection.";
    });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    socket->write(HttpServer::kRequestTimeoutAnswer);
    socket->disconnectFromHost();
    if (socket->state() == QAbstractSocket::UnconnectedState) {
        socket->deleteLater();
    }
}

SocketTypeDetector::Watch SocketTypeDetector::unwatch(QTcpSocket* socket)
{
    Watch watch = m_watches.take(socket);
    for (const QMetaObject::Connection& connection : std::as_const(watch.connections)) {
        disconnect(connection);
    }
    // Not from inside its own timeout: it goes with the next turn of the event loop.
    if (watch.deadline != nullptr) {
        watch.deadline->deleteLater();
    }
    return watch;
}

} // namespace http_request_processor_impl

#include "SocketTypeDetector.h"

#include "TlsSocket.h"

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
    m_watches.insert(socket,
        {
            connect(
                socket, &QTcpSocket::readyRead, this, [this, socket] { check(socket); }, Qt::QueuedConnection),
            connect(socket, &QTcpSocket::disconnected, this,
                [this, socket] {
                    unwatch(socket);
                    socket->deleteLater();
                }),
            connect(socket, &QObject::destroyed, this, [this, socket] { m_watches.remove(socket); }),
        });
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
    unwatch(socket);
    if (head == m_prefix) {
        emit newWebSocketConnection(socket);
    } else {
        emit newTcpSocketConnection(socket);
    }
}

void SocketTypeDetector::unwatch(QTcpSocket* socket)
{
    for (const QMetaObject::Connection& connection : m_watches.take(socket)) {
        disconnect(connection);
    }
}

} // namespace http_request_processor_impl

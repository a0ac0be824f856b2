#pragma once

#include <QHash>
#include <QObject>
#include <QString>

class QTcpSocket;

namespace http_request_processor_impl {

// Tells the events WebSocket's handshakes ("GET <path> ", byte for byte) from every other HTTP
// connection by the socket's first bytes, without consuming them. Each socket is judged once.
class SocketTypeDetector : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE(<QTcpSocket>)

public:
    SocketTypeDetector(const QString& path, QObject* parent);

    // Watches the socket until its first bytes decide; returns at once. A socket that closes
    // before, or has closed already, is deleted.
    void detect(QTcpSocket* socket);

signals:
    void newTcpSocketConnection(QTcpSocket* socket);
    void newWebSocketConnection(QTcpSocket* socket);

private:
    void check(QTcpSocket* socket);
    void unwatch(QTcpSocket* socket);

    const QByteArray m_prefix;
    QHash<QTcpSocket*, QList<QMetaObject::Connection>> m_watches;
};

} // namespace http_request_processor_impl

#pragma once

#include "LogRateLimiter.h"

#include <QHash>
#include <QObject>
#include <QString>

class GreenTimer;
class QTcpSocket;

namespace http_request_processor_impl {

// Tells the events WebSocket's handshakes ("GET <path> ", byte for byte) from every other HTTP
// connection by the socket's first bytes, without consuming them. Each socket is judged once. A
// request head that stays a beginning of the handshake's for HttpServer::kRequestTimeoutMs is
// answered 408 Request Timeout and closed.
class SocketTypeDetector : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE(<QTcpSocket>)

public:
    SocketTypeDetector(const QString& path, QObject* parent);

    // Watches the socket until its first bytes decide; returns at once. A socket that closes
    // before, or has closed already, is deleted.
    void detect(QTcpSocket* socket);

signals:
    // requestStartedMs: when the watch began (GreenTimerContext::now), which the request head's
    // time counts from.
    void newTcpSocketConnection(QTcpSocket* socket, qint64 requestStartedMs);
    void newWebSocketConnection(QTcpSocket* socket);

private:
    struct Watch {
        QList<QMetaObject::Connection> connections;
        GreenTimer* deadline = nullptr;
        qint64 startedMs = 0;
    };

    void check(QTcpSocket* socket);
    void timeOut(QTcpSocket* socket);
    Watch unwatch(QTcpSocket* socket);

    const QByteArray m_prefix;
    QHash<QTcpSocket*, Watch> m_watches;
    LogRateLimiter m_timeoutLog;
};

} // namespace http_request_processor_impl

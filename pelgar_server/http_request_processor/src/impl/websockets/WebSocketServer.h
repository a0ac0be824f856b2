#pragma once

#include "LogRateLimiter.h"

#include <QHash>
#include <QSet>
#include <QWebSocketServer>

class PelgarServer;
class QTcpSocket;
class QWebSocket;
class UserSession;

namespace http_request_processor_impl {

class WebSocketConnection;

// Completes the events channel's handshakes on sockets accepted elsewhere (it never listens)
// and admits those whose cookie names a live user session.
class WebSocketServer : public QWebSocketServer {
public:
    // A handshake whose header block has not arrived by then is dropped.
    static constexpr int kHandshakeTimeoutMs = 10000;
    static constexpr qsizetype kMaxHandshakeSize = 32768;
    // Open channels of one account, all its sessions together: every channel gets every event
    // and holds a descriptor, so one account does not get to open them without end.
    static constexpr int kMaxChannelsPerAccount = 32;

    WebSocketServer(PelgarServer* server, QObject* parent);

    // Refuses a handshake from a page of another origin (no upgrade), hands every other one to
    // the WebSocket library. Takes the socket over.
    void handleSocket(QTcpSocket* socket);
    UserSession* authenticate(QWebSocket* webSocket) const;

    const QSet<WebSocketConnection*>& connections() const { return m_connections; }

private:
    void onNewConnection();
    void examineHandshake(QTcpSocket* socket);
    // Closes a channel that gets no connection, with the code and reason its client reads.
    void refuse(QWebSocket* webSocket, QWebSocketProtocol::CloseCode code, const QString& reason);

    PelgarServer* m_server;
    QSet<WebSocketConnection*> m_connections;
    // Open channels by user id; an account without any has no entry.
    QHash<qint64, int> m_channelCounts;
    LogRateLimiter m_refusedChannelLog;
};

} // namespace http_request_processor_impl

#pragma once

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

    WebSocketServer(PelgarServer* server, QObject* parent);

    // Refuses a handshake from a page of another origin (no upgrade), hands every other one to
    // the WebSocket library. Takes the socket over.
    void handleSocket(QTcpSocket* socket);
    UserSession* authenticate(QWebSocket* webSocket) const;

    const QSet<WebSocketConnection*>& connections() const { return m_connections; }

private:
    void onNewConnection();
    void examineHandshake(QTcpSocket* socket);

    PelgarServer* m_server;
    QSet<WebSocketConnection*> m_connections;
};

} // namespace http_request_processor_impl

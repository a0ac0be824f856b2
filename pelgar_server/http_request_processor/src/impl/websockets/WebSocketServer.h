#pragma once

#include "LogRateLimiter.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QWebSocketServer>

class EngineEvent;
class PelgarServer;
class QTcpSocket;
class QTimer;
class QWebSocket;
class UserSession;

namespace http_request_processor_impl {

class WebSocketConnection;

// Completes the events channel's handshakes on sockets accepted elsewhere (it never listens)
// and admits those whose cookie names a live user session. Turns each engine event into its
// channels' frames: once per event what all see alike, once per user what each sees, whatever
// the number of channels; the frames reach the sockets over as many turns of the event loop as
// it takes, so that a room of thousands of channels does not hold up the thread.
class WebSocketServer : public QWebSocketServer {
public:
    // A handshake whose header block has not arrived by then is dropped.
    static constexpr int kHandshakeTimeoutMs = 10000;
    static constexpr qsizetype kMaxHandshakeSize = 32768;
    // Open channels of one account, all its sessions together: every channel gets every event
    // and holds a descriptor, so one account does not get to open them without end.
    static constexpr int kMaxChannelsPerAccount = 32;
    // The longest one turn of the event loop spends handing queued frames to sockets.
    static constexpr int kFeedSliceMsec = 20;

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
    void forget(WebSocketConnection* connection, qint64 userId);
    void onEngineEvent(const EngineEvent& event);
    // Queues the frames on the channel, which is fed with the next slice.
    void deliver(WebSocketConnection* connection, const QList<QByteArray>& frames);
    void feedChannels();

    PelgarServer* m_server;
    QSet<WebSocketConnection*> m_connections;
    // Open channels by user id; an account without any has no entry.
    QHash<qint64, QList<WebSocketConnection*>> m_channelsByUser;
    // Channels with frames for their sockets, in the order they got them.
    QList<QPointer<WebSocketConnection>> m_toFeed;
    QTimer* m_feedTimer;
    LogRateLimiter m_refusedChannelLog;
};

} // namespace http_request_processor_impl

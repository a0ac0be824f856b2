#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWebSocket>

class GreenTimer;
class UserSession;

namespace http_request_processor_impl {

// One admitted events channel: sends the JSON events its server hands it to its socket as text
// frames, and closes normally when its session ends. While it lives, its session is held:
// no new login of the account ends it. A client that lets its frames pile up, takes none of them
// for long, or no longer answers pings loses the channel; the session stays, and the client
// catches up as after any reconnect.
class WebSocketConnection : public QObject {
    Q_OBJECT

public:
    static constexpr int kCloseTimeoutMs = 10000;
    // What may wait for the client beyond what its socket has sent: the frames queued here, the
    // socket's unsent bytes and the frames that wait for the commit.
    static constexpr qint64 kMaxQueuedBytes = 8 * 1024 * 1024;
    // The socket is handed frames while less than this waits in it: a backlog stays here, frame
    // by frame, and not in one buffer that grows by copies.
    static constexpr qint64 kSocketFeedBytes = 64 * 1024;
    // A channel heard nothing of (no frame, no pong) for this long is pinged, and closed when
    // nothing comes within as long again.
    static constexpr int kPingIntervalMsec = 30000;
    // A client that takes none of its waiting bytes for this long is closed.
    static constexpr int kStallTimeoutMsec = 60000;

    WebSocketConnection(QWebSocket* webSocket, UserSession* userSession, QObject* parent);
    ~WebSocketConnection() override;

    QWebSocket* webSocket() const { return m_webSocket; }
    // Whether events are still for it: its session lives and its socket is open.
    bool isReceiving() const;

    // Frames in UTF-8 (those of one engine event), queued in order behind what waits. True when
    // the channel now wants feedQueued, which the server calls in a later pass.
    bool enqueue(const QList<QByteArray>& frames);
    void feedQueued();
    // Frames that wait for the commit count against the bound until they are queued or dropped.
    void holdForCommit(qint64 bytes);
    void releaseHeld(qint64 bytes) { m_heldBytes -= bytes; }
    // The channel's bytes are dropped with it: a client that takes nothing cannot take a close
    // frame either.
    void abortWebSocket();

signals:
    void disconnected();

public slots:
    void closeWebSocket();

private:
    // Hands the socket queued frames while less than the mark waits in it.
    void feedSocket(qint64 mark = kSocketFeedBytes);
    void closeIfOverfull();
    void noteHeard();
    void onWatchTimeout();
    bool isOpen() const;
    // What waits for the client: the queue and the socket's unsent bytes.
    qint64 waitingBytes() const;

    QPointer<QWebSocket> m_webSocket;
    QPointer<UserSession> m_userSession;
    // Pings and watches the output; runs out and is set again for the nearest deadline instead
    // of being restarted by every frame.
    GreenTimer* m_watchTimer = nullptr;
    qint64 m_lastHeardMsec = 0;
    qint64 m_pingSentMsec = 0;
    // Since when nothing of the waiting output has been taken.
    qint64 m_lastTakenMsec = 0;
    QList<QByteArray> m_queue;
    qint64 m_queueBytes = 0;
    // Of the frames that wait for the commit.
    qint64 m_heldBytes = 0;
    bool m_isAwaitingPong = false;
    bool m_isFeedWanted = false;
};

} // namespace http_request_processor_impl

#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>

#include <atomic>
#include <memory>

class GreenTimer;
class QTcpSocket;
class QWebSocket;

namespace http_request_processor_impl {

// One event as its channel's socket sends it: the frames of its text message, headers and
// payloads in one piece as the WebSocket library would make them, and the message's length,
// which the channel's bound counts.
struct EventsChannelFrame {
    QByteArray wire;
    qint64 payloadBytes = 0;
};

// A server's frames are not masked: the message's bytes are the same for every channel, and are
// made once. Split into frames of at most maxFrameSize payload bytes, as the library splits.
EventsChannelFrame makeTextFrame(const QByteArray& payload, qint64 maxFrameSize);
// The same bytes, written ahead of the payload itself when it is one frame and nobody else's: no
// copy when it has room in front (as RoomEventFrames leaves).
EventsChannelFrame makeTextFrame(QByteArray&& payload, qint64 maxFrameSize);

// What both halves of a channel count, each on its own thread; all channels' counts together are
// the events channels' backlog (EventsChannelsBacklog), which a channel's count leaves with it.
struct EventsChannelLedger {
    EventsChannelLedger() = default;
    ~EventsChannelLedger();
    EventsChannelLedger(const EventsChannelLedger&) = delete;
    EventsChannelLedger& operator=(const EventsChannelLedger&) = delete;

    // Payload bytes handed to the worker (or held for it until a commit) and not yet to its
    // socket; from either thread.
    void addHandedBytes(qint64 bytes);
    // The socket's unsent bytes, as the worker sees them; from the worker's thread.
    void setSocketBytes(qint64 bytes);
    // Both together.
    qint64 waitingBytes() const { return m_waitingBytes.load(std::memory_order_relaxed); }

private:
    void addWaitingBytes(qint64 bytes);

    std::atomic<qint64> m_waitingBytes { 0 };
    std::atomic<qint64> m_socketBytes { 0 };
};

// The frames for the channels of one worker thread of one engine event, in order.
struct EventsChannelDelivery {
    quint64 serial = 0;
    QList<EventsChannelFrame> frames;
};
using EventsChannelBatch = QList<EventsChannelDelivery>;

// The half of an events channel that owns its WebSocket and does its encryption and writes on a
// thread of the socket worker pool: it queues the frames its batches bring, feeds them to the
// socket as it drains, and pings the client and watches the output. The channel on the main
// thread reaches it only by calls queued to its thread, which find it by its serial (one that is
// gone is not found), and hears of it by a queued signal. Lives on that thread from its move on.
class EventsChannelWorker : public QObject {
    Q_OBJECT

public:
    static constexpr int kCloseTimeoutMs = 10000;
    // The socket is handed frames while less than this waits in it: a backlog stays here, frame
    // by frame, and not in one buffer that grows by copies.
    static constexpr qint64 kSocketFeedBytes = 64 * 1024;
    // A channel heard nothing of (no frame, no pong) for this long is pinged, and closed when
    // nothing comes within as long again.
    static constexpr int kPingIntervalMsec = 30000;
    // A client that takes none of its waiting bytes for this long is closed.
    static constexpr int kStallTimeoutMsec = 60000;

    // When a ping sent at pingSentMsec reached the socket, as far as the worker can tell: the ping
    // goes behind what waited before it, so while output still waits it may not have, and else it
    // did by the socket's last take. The ping's time to be answered runs from then.
    static qint64 pingWrittenMsec(qint64 waitingBytes, qint64 nowMsec, qint64 pingSentMsec, qint64 lastDrainedMsec);

    // Takes both, its children until the WebSocket frees the socket, as it does when it goes.
    EventsChannelWorker(QWebSocket* webSocket, QTcpSocket* socket, std::shared_ptr<EventsChannelLedger> ledger);
    ~EventsChannelWorker() override;

    // Unique in the process, never reused.
    quint64 serial() const { return m_serial; }
    // Runs once, on the worker's thread.
    Q_INVOKABLE void initialize();

    // On a worker thread: the frames reach those of its workers that still exist.
    static void deliver(const EventsChannelBatch& batch);
    // On a worker thread, to the worker of that serial if it still exists: a normal close behind
    // what waits; an abort that drops what waits; the end, which frees the socket.
    static void close(quint64 serial);
    static void abort(quint64 serial);
    static void drop(quint64 serial);

signals:
    // Once, when the socket has closed; the worker goes then.
    void disconnected();

private:
    void enqueue(const QList<EventsChannelFrame>& frames);
    // Hands the socket queued frames while less than the mark waits in it.
    void feedSocket(qint64 mark = kSocketFeedBytes);
    void abortSocket();
    void clearQueue();
    void onDisconnected();
    void noteHeard();
    void onWatchTimeout();
    bool isOpen() const;
    // What waits for the client: the queue and the socket's unsent bytes.
    qint64 waitingBytes() const;

    QWebSocket* const m_webSocket;
    // Where the frames go, behind the WebSocket's back: written whole, each in one go.
    QTcpSocket* const m_socket;
    const std::shared_ptr<EventsChannelLedger> m_ledger;
    const quint64 m_serial;
    // Pings and watches the output; runs out and is set again for the nearest deadline instead
    // of being restarted by every frame.
    GreenTimer* m_watchTimer = nullptr;
    qint64 m_lastHeardMsec = 0;
    qint64 m_pingSentMsec = 0;
    // Since when nothing of the waiting output has been taken.
    qint64 m_lastTakenMsec = 0;
    // When the socket last took output.
    qint64 m_lastDrainedMsec = 0;
    QList<EventsChannelFrame> m_queue;
    qint64 m_queueBytes = 0;
    bool m_isAwaitingPong = false;
    bool m_hasDisconnected = false;
};

} // namespace http_request_processor_impl

#pragma once

#include "SocketDelivery.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>
#include <utility>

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

// The head of one frame a client sent (RFC 6455, 5.2), read off the front of its input.
struct ClientFrameHead {
    // The head has come whole; the rest means nothing before.
    bool isWhole = false;
    bool isFinal = false;
    bool hasReservedBits = false;
    bool isMasked = false;
    quint8 opCode = 0;
    quint64 payloadLength = 0;
    // The header's bytes, its masking key included.
    qsizetype size = 0;
};
ClientFrameHead readClientFrameHead(QByteArrayView input);
// The payload that follows the head in the input, unmasked; the caller made sure it has come.
QByteArray unmaskedPayload(QByteArrayView input, const ClientFrameHead& head);
// What a client's close payload breaks: the code and reason the server closes with for it; none
// when the payload is sound (empty, or a code a peer may send and a reason in UTF-8).
std::optional<std::pair<quint16, QString>> closePayloadFault(const QByteArray& payload);

// Why the server ends a channel before its client does; each is told to the client in the close
// frame's code and reason.
enum class EventsChannelEnd {
    // More waits for the client than the channel's bound.
    Overfull,
    // The server could not make the channel's events (a failed read or commit).
    ServerFailure,
};

// The ping in flight on one channel, and when its client took it: the ping's time to be answered
// runs from the moment the client acknowledged the connection's bytes up to the ping's last one,
// so neither what waited ahead of it nor what was queued behind it moves the deadline. Positions
// are counted in two streams: the plain bytes written to the socket, and the bytes the kernel
// sent or holds for the connection, as its peer acknowledges them.
class EventsChannelPing {
public:
    static constexpr qint64 kUnknown = -1;

    // Written to the socket at that time; its last byte is the plainEnd-th written.
    void sent(qint64 nowMsec, qint64 plainEnd);
    // The socket has handed the kernel its first plainHanded bytes; the kernel's queue then ends at
    // kernelEnd bytes of the connection (acknowledged and not), kUnknown when it cannot tell.
    void handed(qint64 nowMsec, qint64 plainHanded, qint64 kernelEnd);
    // The peer has acknowledged that many bytes of the connection; kUnknown when unknown.
    void acknowledged(qint64 nowMsec, qint64 acknowledgedBytes);
    void answered() { *this = EventsChannelPing(); }

    bool isAwaited() const { return m_sentMsec != kUnknown; }
    // Once the client took the ping, when the answer is due; kUnknown before.
    qint64 deadlineMsec(qint64 answerTimeMsec) const
    {
        return m_takenMsec == kUnknown ? kUnknown : m_takenMsec + answerTimeMsec;
    }
    bool isHanded() const { return m_handedMsec != kUnknown; }
    bool isTaken() const { return m_takenMsec != kUnknown; }

private:
    qint64 m_sentMsec = kUnknown;
    qint64 m_plainEnd = 0;
    qint64 m_handedMsec = kUnknown;
    qint64 m_kernelEnd = kUnknown;
    qint64 m_takenMsec = kUnknown;
};

// The half of an events channel that owns its socket after the upgrade and does its encryption,
// reads and writes on a thread of the socket worker pool: it queues the frames its batches bring,
// feeds them to the socket as it drains, pings the client and watches what the client takes. It
// reads the client's frames itself, a few at a time and at a bounded rate: the channel is one-way,
// so it answers the latest of the client's pings once, passes over the client's messages, and
// ends the channel with a close frame on what breaks the protocol or the size bound. The WebSocket library makes the
// upgrade; from then on it only follows the socket's state. The channel on the main thread reaches the worker only by
// calls queued to its thread, which find it by its serial (one that is gone is not found), and hears of it by a queued
// signal. Lives on that thread from its move on.
class EventsChannelWorker : public QObject {
    Q_OBJECT

public:
    static constexpr int kCloseTimeoutMs = 10000;
    // The socket is handed frames while less than this waits in it: a backlog stays here, frame
    // by frame, and not in one buffer that grows by copies.
    static constexpr qint64 kSocketFeedBytes = 64 * 1024;
    // A channel heard nothing of (no frame) for this long is pinged, and closed when its client,
    // once it took the ping, does not answer within as long again.
    static constexpr int kPingIntervalMsec = 30000;
    // A client that takes (acknowledges) none of its waiting bytes for this long is closed.
    static constexpr int kStallTimeoutMsec = 60000;
    // How often what a client with output waiting has acknowledged is looked at.
    static constexpr int kDeliveryCheckMsec = 2000;
    // The largest frame, and message, a client may send; a control frame carries at most 125 bytes.
    static constexpr qint64 kMaxIncomingFrameBytes = 4096;
    // The client's frames taken per second, of any kind, after a burst of kClientFrameBurst: an
    // honest client pings every few seconds at most and has nothing else to say.
    static constexpr int kClientFramesPerSecond = 20;
    static constexpr int kClientFrameBurst = 40;
    // Decrypted input held for the client at most: what is not read yet stays in the kernel, and
    // the client's sending stops when its window is full.
    static constexpr qint64 kInputBufferBytes = 4096;
    // What the client may still send once the server's close is out, while its own is awaited.
    static constexpr qint64 kMaxInputAfterClose = 64 * 1024;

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
    // what waits; an end for that cause that drops what waits; the end, which frees the socket.
    static void close(quint64 serial);
    static void end(quint64 serial, EventsChannelEnd why);
    static void drop(quint64 serial);

signals:
    // Once, when the socket has closed; the worker goes then.
    void disconnected();

private:
    void enqueue(const QList<EventsChannelFrame>& frames);
    // Hands the socket queued frames while less than the mark waits in it; a due pong goes first.
    void feedSocket(qint64 mark = kSocketFeedBytes);
    void write(const QByteArray& bytes);
    void writeControlFrame(quint8 opCode, const QByteArray& payload);
    void onBytesWritten();
    enum class Taking {
        Taken,
        // The frame is not whole yet.
        NeedMore,
        // Not now: the client's rate is spent, or the channel ends.
        Stop,
    };

    // Takes the client's frames that have come, as far as the rate and the output allow.
    void readInput();
    Taking takeFrame();
    // A text, binary or continuation frame: passed over, the channel being one-way, once its place
    // in the client's messages and its size are sound.
    Taking takeDataFrame(const ClientFrameHead& head);
    // Closes for a breach of RFC 6455 that the reason names.
    Taking breakOff(const char* what);
    // Any frame of the client's tells that it is there.
    void onClientHeard();
    // Closes for a fault of the client; one that faults again while the close is under way is
    // dropped.
    void endOrAbort(quint16 code, const QString& reason);
    void onControlFrame(quint8 opCode, const QByteArray& payload);
    void onCloseFrame(const QByteArray& payload);
    // Sends a close frame with the code and reason (dropping what waits) and waits for the
    // client's, for a while.
    void closeNow(quint16 code, const QString& reason);
    void sendCloseFrame(quint16 code, const QByteArray& reason);
    void abortLater();
    void abortSocket();
    void clearQueue();
    void onDisconnected();
    void onWatchTimeout();
    // Arms the watch for the deadline if it is nearer than the one armed.
    void watchBy(qint64 deadlineMsec);
    // Whether the client took any of what waits since the last look; notes the ping's progress.
    void checkDelivery(qint64 nowMsec);
    bool isOpen() const;
    // What waits for the client: the queue, the socket's unsent bytes and the kernel's
    // unacknowledged ones.
    qint64 waitingBytes() const;
    qintptr descriptor() const;

    QWebSocket* const m_webSocket;
    QTcpSocket* const m_socket;
    const std::shared_ptr<EventsChannelLedger> m_ledger;
    const quint64 m_serial;
    // Pings and watches the output; runs out and is set again for the nearest deadline instead
    // of being restarted by every frame.
    GreenTimer* m_watchTimer = nullptr;
    qint64 m_watchDeadlineMsec = -1;
    // Reads again once the client's control frames are allowed again.
    GreenTimer* m_readTimer = nullptr;
    GreenTimer* m_closeTimer = nullptr;
    qint64 m_lastHeardMsec = 0;
    EventsChannelPing m_ping;
    // Since when nothing of the waiting output has been taken.
    qint64 m_lastTakenMsec = 0;
    socket_delivery::DeliveryProgress m_delivery;
    // Plain bytes written to the socket over its life.
    qint64 m_writtenBytes = 0;
    QList<EventsChannelFrame> m_queue;
    qint64 m_queueBytes = 0;
    QByteArray m_input;
    // Bytes of a frame of the client's still to be passed over.
    qint64 m_skipBytes = 0;
    // The bytes of the client's fragmented message so far; none between messages.
    std::optional<qint64> m_messageBytes;
    qint64 m_inputAfterClose = 0;
    // The payload of the client's latest ping not answered yet.
    std::optional<QByteArray> m_duePong;
    // Frames the client may still send now, and when that was last counted.
    double m_frameAllowance = kClientFrameBurst;
    qint64 m_allowanceMsec = 0;
    bool m_isCloseSent = false;
    bool m_hasDisconnected = false;
};

} // namespace http_request_processor_impl

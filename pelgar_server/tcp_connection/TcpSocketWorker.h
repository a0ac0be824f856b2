#pragma once

#include "DataFrame.h"
#include "LogRateLimiter.h"
#include "SharedNetworkMessage.h"
#include "SocketDelivery.h"

#include <QByteArray>
#include <QList>
#include <QObject>

#include <atomic>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

class GreenTimer;
class QAbstractSocket;
class QIODevice;
class QSslSocket;

namespace client_server_protocol {
class PingRequest;
}

namespace tcp_connection_impl {

class FrameBudget;

// The decoded requests of one connection that wait for the main thread. The worker adds each
// one it emits and stops reading while too many wait; the main thread takes each off once
// handled and resumes the worker once they have drained. Nothing here is locked.
// It also tells the main thread that the socket has gone before the close's signal reaches it,
// and whether the connection's answers are behind, in which case its next message waits.
// Its bytes count in the frame budget from the moment they are added until they are taken off.
class InputBacklog {
public:
    // Stop reading at either figure; read again once both are at or below their resume mark.
    static constexpr int kMaxMessages = 32;
    static constexpr int kResumeMessages = 8;
    static constexpr qint64 kMaxBytes = 8 * 1024 * 1024;
    static constexpr qint64 kResumeBytes = 1024 * 1024;
    // The main thread handles a connection's next message only while fewer of the connection's
    // own messages than this are on their way to the worker, and while its output is not behind:
    // a client that pipelines requests without reading the answers has a few of them made, not
    // all it sent.
    static constexpr int kMaxAnswersOnTheirWay = 8;

    explicit InputBacklog(FrameBudget* budget = nullptr);

    // Worker: one more waits, of which reservedBytes were counted in the budget already (as
    // its frame's); true when reading must stop.
    bool add(qint64 bytes, qint64 reservedBytes = 0);
    // Worker, having stopped: marks it as waiting for a resume. False when the backlog
    // drained meanwhile and reading goes on at once.
    bool park();
    // Main thread: one fewer waits; true when the worker was parked and must now be resumed
    // (true once per park).
    bool take(qint64 bytes);

    // Main thread: the bytes of a message whose handling goes on after it was taken (a chunk
    // being written) count again, and its answer is on its way, until release; reading stops
    // while too many wait so.
    void hold(qint64 bytes);
    // Main thread, once its answer has been sent: true when the worker was parked and must now be
    // resumed.
    bool release(qint64 bytes);

    int messages() const { return m_messages.load(); }
    qint64 bytes() const { return m_bytes.load(); }

    // Main thread: a message of the connection's own is on its way to the worker (waiting for a
    // commit, or queued). Worker: it has been written, or will never be.
    void answerOnItsWay() { m_answersOnTheirWay.fetch_add(1); }
    void answerWritten() { m_answersOnTheirWay.fetch_sub(1); }
    // Worker: whether the main thread has handled everything handed over and nothing it sent
    // this connection is still on its way.
    bool isSettled() const { return m_messages.load() == 0 && m_answersOnTheirWay.load() == 0; }

    // Worker: whether more output waits for the client than its pause mark.
    void setOutputBehind(bool isBehind) { m_isOutputBehind.store(isBehind); }
    // Main thread: whether the connection's next message may be handled now (see
    // kMaxAnswersOnTheirWay); a closed connection's may, its answers being dropped.
    bool mayHandleNext() const
    {
        return isClosed() || (!m_isOutputBehind.load() && m_answersOnTheirWay.load() < kMaxAnswersOnTheirWay);
    }
    // Main thread, having found that it may not: marks the handling as waiting. False when it may
    // go on after all.
    bool parkHandling();
    // Worker, after an answer was written, the output caught up or the socket went: true when
    // the main thread waits and must now be told (true once per park).
    bool unparkHandling();

    // Worker: the socket has gone; whatever is sent to it from now on is dropped. Main thread: a
    // fan-out leaves the connection out at once, however long the close takes to get there (a mass
    // disconnect queues thousands of them).
    void markClosed() { m_isClosed.store(true, std::memory_order_relaxed); }
    bool isClosed() const { return m_isClosed.load(std::memory_order_relaxed); }

    // Worker, as it goes: gives back to the budget what the main thread never took (messages that
    // were on their way to a connection that went); what is taken or released later is not
    // counted again.
    void abandon();

    // Worker: when the peer last showed it is alive, on the green timers' clock; kNoPeerSign
    // before the worker starts. Main thread: a client is judged by what reached its socket, not
    // by what the main thread has got round to handling.
    static constexpr qint64 kNoPeerSign = std::numeric_limits<qint64>::min();
    void notePeerSign(qint64 msec) { m_lastPeerSignMsec.store(msec, std::memory_order_relaxed); }
    qint64 lastPeerSignMsec() const { return m_lastPeerSignMsec.load(std::memory_order_relaxed); }

private:
    bool isDrained() const;
    void addToBudget(qint64 bytes);
    void giveBackToBudget(qint64 bytes);

    FrameBudget* const m_budget;
    // What this backlog counts in the budget, and whether it has given it all back for good.
    std::mutex m_budgetMutex;
    qint64 m_budgetBytes = 0;
    bool m_isAbandoned = false;
    std::atomic<int> m_answersOnTheirWay { 0 };
    std::atomic<int> m_messages { 0 };
    std::atomic<qint64> m_bytes { 0 };
    std::atomic<bool> m_isWorkerParked { false };
    std::atomic<bool> m_isOutputBehind { false };
    std::atomic<bool> m_isHandlingParked { false };
    std::atomic<bool> m_isClosed { false };
    std::atomic<qint64> m_lastPeerSignMsec { kNoPeerSign };
};

// The half of a client connection that owns its socket and does all of its input and output
// on one thread of the worker pool: frames in, messages out, and back. Lives on that thread
// from the move on; the connection reaches it only by queued calls.
class TcpSocketWorker : public QObject {
    Q_OBJECT

public:
    static constexpr qint32 kMaxFrameDataLength = 8 * 1024 * 1024;
    // Until the connection is bound to a session. The largest message a client sends before
    // login (a handshake listing every message type it knows, a self-registration) is about
    // 1 KiB; a compressed payload inflates to this much at most too.
    static constexpr qint32 kPreLoginMaxFrameDataLength = 64 * 1024;
    // What may wait for a slow reader: this buffer and what the socket itself still holds. A
    // message that would pass it closes the connection; a frame of the largest size fits.
    static constexpr qint64 kOutputLimit = 16 * 1024 * 1024;
    // A frame of live media (OutgoingNetworkMessage::isLiveMedia) is dropped when it would take
    // what waits for the connection past this: a viewer who is behind loses frames, not its
    // connection. One who reads a little slower than the frames come still always has the next
    // one queued behind the one it reads, and answers keep half the output limit above it. A
    // frame of the largest size still goes to a connection for which nothing waits.
    static constexpr qint64 kMediaOutputLimit = 8 * 1024 * 1024;
    // A frame of at least this size waits as the very bytes that all its recipients share (a
    // room's screen frame is held once, not once per viewer); smaller ones are copied together,
    // so that a burst of them reaches the socket in few writes.
    static constexpr qsizetype kSharedFrameBytes = 64 * 1024;
    static constexpr int kPingTimeoutMsec = 31500;
    static constexpr int kFlushRetryMsec = 100;
    // The socket is handed at most this much at a time and topped up as it drains, so a
    // backlog stays here, where the output limit sees it.
    static constexpr qint64 kSocketFeedBytes = 1024 * 1024;
    // What the socket reads ahead of the worker. A large frame's rest is read past it, straight
    // into the frame; what a connection whose reading is paused leaves in its socket stays small.
    static constexpr qint64 kSocketReadBufferBytes = 64 * 1024;
    // Until the connection is bound to a session: a client that has not logged in does not get
    // to park a megabyte in the socket of every connection it opens.
    static constexpr qint64 kPreLoginSocketReadBufferBytes = 32 * 1024;
    // Input not yet known to belong to a frame's body is read at most this much at a time.
    static constexpr qint64 kUnframedReadBytes = 64 * 1024;
    // A frame's buffer grows by at least this much (a TLS record) when its bytes outgrow it.
    static constexpr qsizetype kFrameGrowthBytes = 16 * 1024;
    // A frame of this size or more leaves its storage for the next such frame, which takes it
    // once the main thread has let go of the first: an upload does not fault in fresh memory for
    // every chunk. Kept this long after its frame, and taken only by a frame of at least half
    // its size.
    static constexpr qsizetype kMinRecycledFrameBytes = kUnframedReadBytes;
    static constexpr int kRecycledFrameKeepMsec = 1000;
    // Reading stops while more than this waits for the peer, and goes on once no more than
    // the resume mark does: a peer that sends without reading gets no further answers queued.
    static constexpr qint64 kOutputPauseBytes = 2 * 1024 * 1024;
    static constexpr qint64 kOutputResumeBytes = 1024 * 1024;
    // The same until the connection is bound to a session: a client that has not logged in gets
    // only a little of its unread answers kept.
    static constexpr qint64 kPreLoginOutputPauseBytes = 64 * 1024;
    static constexpr qint64 kPreLoginOutputResumeBytes = 32 * 1024;
    // A peer that takes none of its waiting output for this long is closed. Taken means
    // acknowledged by the peer's kernel, not merely accepted by ours: the kernel keeps at most
    // socket_delivery::kUnsentBytesInKernel unsent for it, and the rest waits here, where the
    // output limit sees it.
    static constexpr int kOutputStallTimeoutMsec = 60000;
    // How often what the peer acknowledged is looked at while output waits for it: a connection
    // that reads costs two system calls per period, one that stopped is closed within a period
    // or two of the stall's time.
    static constexpr int kDeliveryCheckMsec = 5000;
    // Until the connection is bound to a session, its first request must come whole within this
    // time of its acceptance, and each later frame within it of the frame's first byte, however
    // the bytes are spread: a frame that small takes a fraction of it on the slowest link.
    static constexpr int kPreLoginFrameDeadlineMsec = 10000;
    // Afterwards a frame is judged by its progress: within each window of this length it must
    // end or bring at least kMinFrameProgressBytes more (about 1 KiB/s), so that a client on the
    // slowest link completes a frame of the largest size however long it takes, and one that
    // trickles a few bytes now and then does not hold its frame's memory.
    static constexpr int kFrameProgressWindowMsec = 30000;
    static constexpr qint64 kMinFrameProgressBytes = 32 * 1024;
    // Bytes of the peer that wait unread when a deadline comes (its thread was held) are read
    // and judged first: the deadline moves on by a step while they wait, up to the most.
    static constexpr int kFrameDeadlineStepMsec = 1000;
    static constexpr int kMaxFrameDeadlineDelayMsec = 10000;
    // A connection's share of one turn of its thread: at most this many frames (served, refused or
    // dropped alike) and this much input; the rest waits for its next turn, behind the other
    // connections of the thread, so that no client's input keeps them waiting.
    static constexpr int kTurnFrames = 32;
    static constexpr qint64 kTurnBytes = 256 * 1024;
    // What a refused frame's first payload bytes must tell: the compression mark and the type.
    static constexpr int kRefusedHeadSize = 4;
    // A refused frame's bytes are dropped through this much at a time.
    static constexpr qint64 kDropChunkBytes = 16 * 1024;
    // Pings are answered here, with no trip to the main thread; what their clients report of
    // them goes there in batches, at most this late, or with the connection's next message.
    static constexpr int kAnsweredPingsReportMsec = 1000;
    // The most round trips one report carries, the newest: a session keeps no more of them.
    static constexpr qsizetype kMaxReportedRoundTrips = 64;
    // A thread hands the frames of fan-outs to its sockets at most this often: a fan-out after a
    // quiet spell goes out at the thread's next pass, those of a burst wait until this long after
    // the last flush and go out together.
    static constexpr qint64 kFanOutFlushSpacingMsec = 25;
    // How long the frame of an unhurried message (a presence change) may wait for others; when
    // the thread's last flush of such frames took long, that many times as long, up to the most.
    static constexpr qint64 kUnhurriedFlushMsec = 100;
    static constexpr qint64 kUnhurriedFlushWaitPerFlushTime = 8;
    static constexpr qint64 kMaxUnhurriedFlushMsec = 1000;

    // Takes the socket (any device; a socket also gets its options, disconnect and abort). Its
    // input counts in the budget given, the process's own by default.
    explicit TcpSocketWorker(QIODevice* socket, FrameBudget* frameBudget = nullptr);
    ~TcpSocketWorker() override;

    // When the connection was accepted, on the green timers' clock: its first request is due
    // within the pre-login deadline of it. Before initialize; without it, of initialize.
    void setConnectedAtMsec(qint64 msec) { m_connectedAtMsec = msec; }
    // Runs once, on the worker's own thread.
    Q_INVOKABLE void initialize();
    // Frames up to the full limit, and the full read buffer and output marks, from now on (the
    // connection is bound to a session).
    Q_INVOKABLE void allowSessionFrames();
    // Reads again after the input backlog drained (its take() said so).
    Q_INVOKABLE void resumeReading();
    // Pings read from now on are answered here and reported (pingsAnswered) instead of being
    // handed over as messages, while nothing handed over waits for its answer (so that the
    // answers keep the order of the requests). Any thread, any time.
    void setAnsweringPings(bool isAnsweringPings) { m_isAnsweringPings.store(isAnsweringPings); }

    const std::shared_ptr<InputBacklog>& inputBacklog() const { return m_inputBacklog; }
    qint32 maxFrameDataLength() const { return m_maxFrameDataLength; }
    // Bytes read and not yet cut into frames, and the storage they hold.
    qsizetype bufferedInputBytes() const { return m_inBuffer.size(); }
    qsizetype bufferedInputCapacity() const { return m_inBuffer.capacity(); }
    // The storage kept of the last large frame, 0 without one.
    qsizetype recycledFrameCapacity() const { return m_recycledFrame.capacity(); }

    // Deletes the initialized workers that still live on the calling thread.
    static void deleteWorkersOfCurrentThread();
    // Sends the message through each named worker of the calling thread that still exists.
    static void sendToWorkersOfCurrentThread(
        const QList<quint64>& serials, const SharedOutgoingNetworkMessage& message);

    // Unique in the process, never reused.
    quint64 serial() const { return m_serial; }

    // Writes the message's frame in the form this client accepts; the frame may already have
    // been made by a worker of another connection.
    void send(const SharedOutgoingNetworkMessage& message);
    // The same for one of many recipients: the frame waits for the thread's next pass, or in a
    // burst of fan-outs for the spacing of their flushes (an unhurried message for its own
    // wait), so that the frames of a burst leave in one write (and one TLS record) per
    // connection instead of one each. Any later send of the connection writes it first.
    void sendWithFlushLater(const SharedOutgoingNetworkMessage& message);
    // The same for a message that the connection sent this worker alone (its answers among
    // them), counted on its way in the input backlog.
    void sendOwnMessage(const SharedOutgoingNetworkMessage& message);

signals:
    // The message has been added to the input backlog with its payload's size; the receiver
    // takes it off once handled.
    void networkMessageCreated(const SharedNetworkMessage& networkMessage, qint64 backlogBytes);
    // A message over the frame bound of the moment was not read: its type number as its first
    // bytes tell it (0 when they do not), its size (of the frame's payload, or of what its
    // compressed body would inflate to) and the bound. Added to the input backlog as a message
    // of no bytes.
    void messageRefused(quint16 type, qint64 size, qint32 limit);
    // Pings answered here since the last report: the round trips their clients reported (the
    // newest of them), how many were answered and how long answering them took. Comes before
    // any other signal of the worker that follows those pings.
    void pingsAnswered(const QList<qint16>& previousRoundTripTimes, qint64 count, qint64 handlingNanos);
    void disconnectedFromHost();
    // The main thread, which held the connection's next message back (InputBacklog::parkHandling),
    // may handle it now.
    void handlingMayGoOn();

private slots:
    void onSocketReadyRead();
    void flushOutBuffer();
    void onSocketBytesWritten();
    void onSocketDisconnectedFromHost();

private:
    // A test runs the thread's flushes at the moment it chooses, not when the event loop would.
    friend class TcpSocketWorkerTestAccess;

    void onInitialRead();
    void processInput();
    // The rest of the input waits for the connection's next turn.
    void continueNextTurn();
    bool isReadingPaused() const
    {
        return m_isWaitingForBacklog || m_isWaitingForOutput || m_isWaitingForBudget || m_duePong.has_value();
    }
    // Reading went on after a pause: the peer may have been blocked by us, mid-frame too.
    void noteReadingResumed();
    // Tells the main thread when it waits for this connection and need not any more.
    void unparkHandling();
    // The frame whose header begins the buffer has its bytes in the budget, or need not; false
    // while it waits for them.
    bool reserveFrameBudget(qint64 frameSize);
    void onFrameBudgetGranted(qint64 bytes);
    void releaseFrameBudget();
    void updateOutputPause();
    // Has what the peer acknowledged looked at while output waits for it.
    void watchDelivery();
    void checkDelivery();
    void closeOverfullOutput(qint64 waiting);
    // Whether the frame under way is judged by its progress (a session's) rather than by a
    // deadline from its first byte, and the time it has for either.
    bool isSessionFrame() const;
    qint64 frameTimeMsec() const;
    // Starts the frame under way's time when it has just begun; keeps the deadline's timer set.
    void updateFrameDeadline();
    void onFrameDeadline();
    // A whole frame came, read or refused: the next one has a time of its own.
    void noteFrameEnded();
    // The bytes of the frame under way that came, and its size (-1 while its header is not in).
    std::pair<qint64, qint64> frameUnderWay() const;
    // Aborts the socket and drops both buffers.
    void closeConnection();
    // After the socket failed or went away: nothing more is written.
    bool isBroken() const;
    // Whether the kernel already holds the peer's reset, whose read is still to come; a
    // connection found so takes no more output.
    bool dropsOutputOfResetConnection();
    // Adds the frame to the output; false when it is dropped, or when the connection is closed
    // for its overfull output instead. A held frame (an unhurried one) waits by reference until
    // the connection's next flush or other output.
    bool appendFrame(const SharedOutgoingNetworkMessage& message, bool isHeld = false);
    void queueFrame(const QByteArray& frame);
    void dropLiveMedia(qint64 frameBytes, qint64 waiting);
    // Moves the held frames into the output, ahead of anything after them.
    void releaseHeldFrames();
    // Has the thread's listed workers flushed within the wait, or sooner as asked before.
    static void scheduleFanOutFlush(qint64 now, qint64 wait);
    static void flushListedWorkersOfCurrentThread();
    // Has the thread's workers with unhurried frames flushed within their wait.
    static void scheduleUnhurriedFlush();
    static void flushUnhurriedWorkersOfCurrentThread();
    void onPingTimeout();
    void scheduleFlushRetry();
    void onFrame(const QByteArray& payload);
    void answerPing(const client_server_protocol::PingRequest& ping);
    // Whether the last pong answered here has not left the process yet.
    bool isPongWaiting() const;
    // Sends the answer to the latest ping read, once the one before it has left (or at once, ahead
    // of what the client sent after that ping).
    void sendDuePong(bool evenIfOneWaits = false);
    // Reports the pings answered since the last report, if any.
    void reportAnsweredPings();
    static void reportAnsweredPingsOfCurrentThread();
    // Counts one more message in the input backlog, and stops reading when it is full.
    void holdInBacklog(qint64 bytes);
    void refuse(quint16 type, qint64 size);
    // Drops what has come of the refused frame; the count dropped, 0 when nothing more has.
    qint64 dropRefusedBytes();
    // Up to maxSize bytes of input, what is buffered first; the count taken.
    qint64 takeInput(char* to, qint64 maxSize);
    // Appends what the socket has, at most maxBytes, up to the end of the frame begun in the
    // buffer; the count taken, 0 when it has nothing or the frame waits for the budget.
    qint64 readFromSocket(qint64 maxBytes);
    // Room for more of the frame whose header begins the buffer: the storage of an earlier
    // frame when it is free and large enough, else growth with what comes, never past the frame.
    void reserveFrame(qsizetype frameSize);
    void keepForRecycling(const QByteArray& payload);
    void dropRecycledFrame();
    // The data length of the frame whose header begins the buffer; -1 without one.
    qint32 declaredFrameDataLength() const;
    // Bytes written to the socket that it has not yet put on the wire.
    qint64 socketPendingBytes() const;
    qint64 outBufferBytes() const { return m_outBytes; }
    void clearOutBuffer();

    QIODevice* m_socket;
    QAbstractSocket* m_abstractSocket;
    QSslSocket* m_sslSocket;
    const quint64 m_serial;
    bool m_isCompressionAllowed = false;
    qint32 m_maxFrameDataLength = kPreLoginMaxFrameDataLength;
    FrameBudget* const m_frameBudget;
    const std::shared_ptr<InputBacklog> m_inputBacklog;
    bool m_isWaitingForBacklog = false;
    bool m_isWaitingForOutput = false;
    // The frame under way waits for its bytes in the budget, or has them.
    bool m_isWaitingForBudget = false;
    qint64 m_frameReservation = 0;
    bool m_isNextTurnQueued = false;
    // Runs while output waits for the peer, in the kernel or here.
    GreenTimer* m_deliveryTimer = nullptr;
    socket_delivery::DeliveryProgress m_deliveryProgress;
    // When the peer was last seen taking output, or output began to wait.
    qint64 m_lastDeliveryMsec = 0;
    // What waited here at the last look, for a device without a kernel socket to ask.
    qint64 m_lastWatchedPending = 0;
    bool m_isWatchingDelivery = false;
    static constexpr qint64 kUnknownMsec = std::numeric_limits<qint64>::min();
    qint64 m_connectedAtMsec = kUnknownMsec;
    // No whole frame has come yet: the first request's time runs from the connection's start.
    bool m_isFirstFrameDue = true;
    // When the input not yet cut into a whole frame began; unknown while there is none.
    qint64 m_frameBeganMsec = kUnknownMsec;
    // Of a session's frame: what had come of it when its current progress window began.
    qint64 m_windowStartBytes = 0;
    int m_frameDeadlineDelayMsec = 0;
    GreenTimer* m_frameDeadlineTimer = nullptr;
    bool m_hasFailedToWrite = false;
    QByteArray m_inBuffer;
    // Shares the storage of the last large frame's payload, and what it counts in the budget.
    QByteArray m_recycledFrame;
    qint64 m_recycledCharge = 0;
    GreenTimer* m_recycledFrameTimer = nullptr;
    // A frame over the bound is refused whole: its bytes still to come are dropped as they
    // come, never buffered or searched for frames, and its first ones tell what it was.
    qint64 m_refusedBytesLeft = 0;
    qint32 m_refusedDataLength = 0;
    int m_refusedHeadSize = 0;
    char m_refusedHead[kRefusedHeadSize] = {};
    // The frames not yet handed to the socket, in order (see kSharedFrameBytes), and how much
    // of the first one the socket has taken already.
    QList<QByteArray> m_outFrames;
    qsizetype m_outOffset = 0;
    qint64 m_outBytes = 0;
    // The last of them is this connection's own copy of small frames, which more may join.
    bool m_isLastOutFrameOwn = false;
    // Unhurried frames wait here, in their order, for their flush: shared, not copied, so that a
    // connection that goes before it (in a mass disconnect, most of the recipients of every
    // presence change) has cost a reference per change instead of a copy of each change's frame.
    QList<SharedOutgoingNetworkMessage> m_heldFrames;
    qint64 m_heldBytes = 0;
    GreenTimer* m_pingTimer = nullptr;
    // At most one retry waits at a time; made on first need.
    GreenTimer* m_flushRetryTimer = nullptr;
    // The socket may report its drain while it is being flushed from here.
    bool m_isFlushing = false;
    // The last flush left frames that the socket had no room for.
    bool m_isWaitingForSocketRoom = false;
    bool m_hasReportedDisconnect = false;
    std::atomic<bool> m_isAnsweringPings { false };
    // The latest ping read while an answer to an earlier one waited to leave: answered once that
    // has gone, and the client is not read further meanwhile.
    struct DuePong {
        qint32 requestId = 0;
        qint64 clientTimestamp = 0;
    };
    std::optional<DuePong> m_duePong;
    bool m_isDuePongQueued = false;
    // Bytes queued for the socket over the connection's life, and where the last pong ended.
    qint64 m_queuedBytes = 0;
    qint64 m_lastPongEnd = 0;
    // Answered and not yet reported; listed with the thread while any are.
    QList<qint16> m_answeredPingRoundTrips;
    qint64 m_answeredPingCount = 0;
    qint64 m_answeredPingNanos = 0;
    bool m_isListedWithAnsweredPings = false;
    bool m_isListedForFlush = false;
    bool m_isListedForUnhurriedFlush = false;
};

} // namespace tcp_connection_impl

#include "TcpSocketWorker.h"

#include "DataFrame.h"
#include "FrameBudget.h"
#include "GreenTimer.h"
#include "GreenTimerContext.h"
#include "HandshakeRequest.h"
#include "MessagePayload.h"
#include "NetworkMessage.h"
#include "OutgoingNetworkMessage.h"
#include "PingRequest.h"
#include "PingResponse.h"
#include "TlsSocket.h"

#include <QAbstractSocket>
#include <QDateTime>
#include <QDebug>
#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QScopedValueRollback>
#include <QSet>
#include <QSslSocket>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <utility>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace tcp_connection_impl {

static_assert(TcpSocketWorker::kMaxFrameDataLength == OutgoingNetworkMessage::kMaxFrameDataLength,
    "what the server reads and what it writes are bound alike");

namespace {

// The initialized workers of this thread by serial number; each thread touches only its own.
// A batch of sends names workers by serial, never by address, so a send meant for a worker
// that is gone cannot reach another one made at the same address.
thread_local QHash<quint64, TcpSocketWorker*> t_tcpSocketWorkersOfThread;

std::atomic<quint64> g_nextTcpSocketWorkerSerial { 1 };

// The workers of this thread with answered pings to report, and the timer that reports them:
// a thread wakes the main thread for them once per period, not once per ping.
thread_local QList<TcpSocketWorker*> t_workersWithAnsweredPings;
thread_local QPointer<GreenTimer> t_answeredPingsTimer;

// The workers of this thread that hold frames of a fan-out not yet handed to their sockets, by
// serial: the frames of every fan-out that reaches the thread before their flush go out in one
// write per connection, however many there were.
thread_local QList<quint64> t_workersToFlush;
// When the thread last flushed them, when the next flush is due (the maximum for none), and the
// timer that holds a flush that waits.
thread_local qint64 t_lastFanOutFlushMsec = std::numeric_limits<qint64>::min() / 2;
thread_local qint64 t_fanOutFlushDueMsec = std::numeric_limits<qint64>::max();
thread_local QPointer<QTimer> t_fanOutFlushTimer;
// The same for workers that hold only frames of unhurried fan-outs, flushed by a timer of their
// own: a flush for an urgent fan-out (a login's answer to its own session, say) must not take
// with it every pending presence change of the thread, or a login wave would write to every
// connection once per login instead of once per wait.
thread_local QList<quint64> t_workersToFlushUnhurried;
thread_local QPointer<GreenTimer> t_unhurriedFlushTimer;
// How long the next of them waits: longer when a flush of them took longer, so that however many
// connections the thread serves, their writes take a bounded share of its time.
thread_local qint64 t_unhurriedFlushWaitMsec = TcpSocketWorker::kUnhurriedFlushMsec;

// What a client's bad input makes the worker say, at most once a second a place for the whole
// process: a hundred connections sending garbage say as much as one.
DataFrame::InputLog& frameInputLog()
{
    static DataFrame::InputLog log;
    return log;
}

qint64 monotonicMsec()
{
    static const QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock.elapsed();
}

} // namespace

InputBacklog::InputBacklog(FrameBudget* budget)
    : m_budget(budget != nullptr ? budget : &FrameBudget::instance())
{
}

void InputBacklog::addToBudget(qint64 bytes)
{
    {
        const std::lock_guard lock(m_budgetMutex);
        if (m_isAbandoned) {
            return;
        }
        m_budgetBytes += bytes;
    }
    m_budget->add(bytes);
}

void InputBacklog::giveBackToBudget(qint64 bytes)
{
    {
        const std::lock_guard lock(m_budgetMutex);
        if (m_isAbandoned) {
            return;
        }
        m_budgetBytes -= bytes;
    }
    m_budget->giveBack(bytes);
}

void InputBacklog::abandon()
{
    qint64 left = 0;
    {
        const std::lock_guard lock(m_budgetMutex);
        m_isAbandoned = true;
        left = std::exchange(m_budgetBytes, 0);
    }
    m_budget->giveBack(left);
}

bool InputBacklog::add(qint64 bytes, qint64 reservedBytes)
{
    // A frame's reservation covers its message, header and all; it becomes the message's.
    if (reservedBytes > bytes) {
        m_budget->giveBack(reservedBytes - bytes);
        reservedBytes = bytes;
    }
    {
        const std::lock_guard lock(m_budgetMutex);
        m_budgetBytes += reservedBytes;
    }
    addToBudget(bytes - reservedBytes);
    const int messages = m_messages.fetch_add(1) + 1;
    const qint64 total = m_bytes.fetch_add(bytes) + bytes;
    return messages >= kMaxMessages || total >= kMaxBytes;
}

bool InputBacklog::isDrained() const
{
    return m_messages.load() <= kResumeMessages && m_bytes.load() <= kResumeBytes;
}

bool InputBacklog::park()
{
    m_isWorkerParked.store(true);
    // The main thread may have drained the backlog before it could see the mark; whoever
    // clears the mark owns the resume.
    if (isDrained() && m_isWorkerParked.exchange(false)) {
        return false;
    }
    return true;
}

bool InputBacklog::take(qint64 bytes)
{
    m_messages.fetch_sub(1);
    m_bytes.fetch_sub(bytes);
    giveBackToBudget(bytes);
    return isDrained() && m_isWorkerParked.exchange(false);
}

void InputBacklog::hold(qint64 bytes)
{
    addToBudget(bytes);
    m_bytes.fetch_add(bytes);
    answerOnItsWay();
}

bool InputBacklog::release(qint64 bytes)
{
    m_bytes.fetch_sub(bytes);
    giveBackToBudget(bytes);
    answerWritten();
    return isDrained() && m_isWorkerParked.exchange(false);
}

bool InputBacklog::parkHandling()
{
    m_isHandlingParked.store(true);
    // The same hand-over as the worker's park: whoever clears the mark owns the resume.
    if (mayHandleNext() && m_isHandlingParked.exchange(false)) {
        return false;
    }
    return true;
}

bool InputBacklog::unparkHandling()
{
    return mayHandleNext() && m_isHandlingParked.exchange(false);
}

using client_server_protocol::HandshakeRequest;
using client_server_protocol::NetworkMessage;
using client_server_protocol::NetworkMessageType;
using client_server_protocol::PingRequest;
using client_server_protocol::PingResponse;

TcpSocketWorker::TcpSocketWorker(QIODevice* socket, FrameBudget* frameBudget)
    : m_socket(socket)
    , m_abstractSocket(qobject_cast<QAbstractSocket*>(socket))
    , m_sslSocket(qobject_cast<QSslSocket*>(socket))
    , m_serial(g_nextTcpSocketWorkerSerial.fetch_add(1, std::memory_order_relaxed))
    , m_frameBudget(frameBudget != nullptr ? frameBudget : &FrameBudget::instance())
    , m_inputBacklog(std::make_shared<InputBacklog>(m_frameBudget))
{
    m_socket->setParent(this);
}

TcpSocketWorker::~TcpSocketWorker()
{
    t_tcpSocketWorkersOfThread.remove(m_serial);
    releaseFrameBudget();
    dropRecycledFrame();
    // Its connection has gone: what it never took of the backlog is free again.
    m_inputBacklog->abandon();
    if (m_isListedWithAnsweredPings) {
        t_workersWithAnsweredPings.removeOne(this);
    }
    // Explicitly, so that no signal of the dying socket reaches a half-destroyed worker.
    m_socket->disconnect(this);
    delete m_socket;
}

void TcpSocketWorker::deleteWorkersOfCurrentThread()
{
    const QList<TcpSocketWorker*> workers = t_tcpSocketWorkersOfThread.values();
    qDeleteAll(workers);
}

void TcpSocketWorker::sendToWorkersOfCurrentThread(
    const QList<quint64>& serials, const SharedOutgoingNetworkMessage& message)
{
    for (const quint64 serial : serials) {
        // A worker deleted after the batch was made is simply not there.
        if (TcpSocketWorker* worker = t_tcpSocketWorkersOfThread.value(serial)) {
            worker->sendWithFlushLater(message);
        }
    }
}

void TcpSocketWorker::sendWithFlushLater(const SharedOutgoingNetworkMessage& message)
{
    if (!appendFrame(message, message->isUnhurried())) {
        return;
    }
    if (message->isUnhurried()) {
        if (!m_isListedForUnhurriedFlush) {
            m_isListedForUnhurriedFlush = true;
            t_workersToFlushUnhurried.append(m_serial);
        }
        scheduleUnhurriedFlush();
        return;
    }
    if (!m_isListedForFlush) {
        m_isListedForFlush = true;
        t_workersToFlush.append(m_serial);
    }
    const qint64 now = monotonicMsec();
    // A burst (a room's posts, say): what it sends each connection waits a little, to leave in
    // one write with what follows, instead of costing a write, a TLS record and a wake-up of
    // the client for every frame of every recipient.
    scheduleFanOutFlush(now, std::max<qint64>(0, kFanOutFlushSpacingMsec - (now - t_lastFanOutFlushMsec)));
}

void TcpSocketWorker::scheduleUnhurriedFlush()
{
    if (t_unhurriedFlushTimer == nullptr) {
        // Goes with the thread's timers when the thread ends.
        t_unhurriedFlushTimer = new GreenTimer(GreenTimerContext::forCurrentThread());
        t_unhurriedFlushTimer->setSingleShot(true);
        connect(t_unhurriedFlushTimer, &GreenTimer::timeout, &TcpSocketWorker::flushUnhurriedWorkersOfCurrentThread);
    }
    // Never pushed back by later frames: the first one waits no longer than its wait.
    if (!t_unhurriedFlushTimer->isActive()) {
        t_unhurriedFlushTimer->start(t_unhurriedFlushWaitMsec);
    }
}

bool TcpSocketWorker::dropsOutputOfResetConnection()
{
    if (m_abstractSocket == nullptr || isBroken()) {
        return false;
    }
    const qintptr descriptor = socketDescriptorOf(m_abstractSocket);
    tcp_info info {};
    socklen_t size = sizeof(info);
    if (descriptor < 0 || ::getsockopt(int(descriptor), IPPROTO_TCP, TCP_INFO, &info, &size) != 0
        || info.tcpi_state != TCP_CLOSE) {
        return false;
    }
    // Its disconnect is reported when the reset is read, as for any other.
    m_hasFailedToWrite = true;
    clearOutBuffer();
    return true;
}

void TcpSocketWorker::flushUnhurriedWorkersOfCurrentThread()
{
    QElapsedTimer flushing;
    flushing.start();
    const QList<quint64> serials = std::exchange(t_workersToFlushUnhurried, QList<quint64>());
    for (const quint64 serial : serials) {
        if (TcpSocketWorker* worker = t_tcpSocketWorkersOfThread.value(serial)) {
            worker->m_isListedForUnhurriedFlush = false;
            // An urgent flush or a send of its own may have taken its frames already. When
            // thousands of clients drop at once, most of those listed here are gone before their
            // resets are read: copying and encrypting each one's frames cost the thread seconds.
            if ((worker->outBufferBytes() > 0 || !worker->m_heldFrames.isEmpty())
                && !worker->dropsOutputOfResetConnection()) {
                worker->flushOutBuffer();
            }
        }
    }
    t_unhurriedFlushWaitMsec = std::clamp<qint64>(
        flushing.elapsed() * kUnhurriedFlushWaitPerFlushTime, kUnhurriedFlushMsec, kMaxUnhurriedFlushMsec);
}

void TcpSocketWorker::scheduleFanOutFlush(qint64 now, qint64 wait)
{
    if (t_fanOutFlushDueMsec <= now + wait) {
        return;
    }
    t_fanOutFlushDueMsec = now + wait;
    if (wait == 0) {
        // Behind the events already queued to the thread, fan-outs among them.
        QMetaObject::invokeMethod(GreenTimerContext::forCurrentThread(),
            &TcpSocketWorker::flushListedWorkersOfCurrentThread, Qt::QueuedConnection);
        return;
    }
    if (t_fanOutFlushTimer == nullptr) {
        // Goes with the thread's timers when the thread ends.
        t_fanOutFlushTimer = new QTimer(GreenTimerContext::forCurrentThread());
        t_fanOutFlushTimer->setSingleShot(true);
        connect(t_fanOutFlushTimer, &QTimer::timeout, &TcpSocketWorker::flushListedWorkersOfCurrentThread);
    }
    t_fanOutFlushTimer->start(int(wait));
}

void TcpSocketWorker::flushListedWorkersOfCurrentThread()
{
    t_fanOutFlushDueMsec = std::numeric_limits<qint64>::max();
    t_lastFanOutFlushMsec = monotonicMsec();
    if (t_fanOutFlushTimer != nullptr) {
        t_fanOutFlushTimer->stop();
    }
    const QList<quint64> serials = std::exchange(t_workersToFlush, QList<quint64>());
    for (const quint64 serial : serials) {
        if (TcpSocketWorker* worker = t_tcpSocketWorkersOfThread.value(serial)) {
            worker->m_isListedForFlush = false;
            worker->flushOutBuffer();
        }
    }
}

void TcpSocketWorker::initialize()
{
    t_tcpSocketWorkersOfThread.insert(m_serial, this);
    if (m_abstractSocket != nullptr) {
        m_abstractSocket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // The rest of a large frame is decrypted straight into its buffer (readFromSocket).
        if (auto* tls = qobject_cast<TlsSocket*>(m_abstractSocket)) {
            tls->setReadingThrough(true);
        }
        // The socket takes from the kernel no more than this ahead of the worker, whatever
        // the peer streams.
        m_abstractSocket->setReadBufferSize(
            m_maxFrameDataLength == kMaxFrameDataLength ? kSocketReadBufferBytes : kPreLoginSocketReadBufferBytes);
        // A reader that stops leaves a bounded amount in the kernel; the rest waits here.
        socket_delivery::limitUnsentBytes(socketDescriptorOf(m_abstractSocket));
    }

    m_pingTimer = new GreenTimer(this);
    connect(m_pingTimer, &GreenTimer::timeout, this, &TcpSocketWorker::onPingTimeout);
    m_pingTimer->setSingleShot(true);
    m_inputBacklog->notePeerSign(GreenTimerContext::now());
    m_pingTimer->start(kPingTimeoutMsec);

    m_frameDeadlineTimer = new GreenTimer(this);
    connect(m_frameDeadlineTimer, &GreenTimer::timeout, this, &TcpSocketWorker::onFrameDeadline);
    m_frameDeadlineTimer->setSingleShot(true);
    // The first request is due whether or not anything has come of it.
    m_frameBeganMsec = m_connectedAtMsec != kUnknownMsec ? m_connectedAtMsec : GreenTimerContext::now();
    updateFrameDeadline();

    connect(m_socket, &QIODevice::readyRead, this, &TcpSocketWorker::onSocketReadyRead);
    // Fed as it drains: under TLS the plain bytes leave the socket when they are encrypted,
    // the encrypted ones when they reach the wire.
    connect(m_socket, &QIODevice::bytesWritten, this, &TcpSocketWorker::onSocketBytesWritten);
    if (m_sslSocket != nullptr) {
        connect(m_sslSocket, &QSslSocket::encryptedBytesWritten, this, &TcpSocketWorker::onSocketBytesWritten);
    }
    if (m_abstractSocket != nullptr) {
        connect(m_abstractSocket, &QAbstractSocket::disconnected, this, &TcpSocketWorker::onSocketDisconnectedFromHost);
    }

    // Bytes that the socket took in before it came here raise no readyRead of their own. Read
    // in the next turn, not at a timer tick: a client's first request waits for this.
    QMetaObject::invokeMethod(this, &TcpSocketWorker::onInitialRead, Qt::QueuedConnection);
}

void TcpSocketWorker::onInitialRead()
{
    onSocketReadyRead();
    // A peer that left before the move was seen leaving on the old thread; nobody else
    // will report it.
    if (m_abstractSocket != nullptr && m_abstractSocket->state() == QAbstractSocket::UnconnectedState) {
        onSocketDisconnectedFromHost();
    }
}

void TcpSocketWorker::allowSessionFrames()
{
    m_maxFrameDataLength = kMaxFrameDataLength;
    // Bound to a session, the connection owes no first request any more: a frame under way keeps
    // its time from its first byte, and none is due until one begins.
    if (m_isFirstFrameDue) {
        m_isFirstFrameDue = false;
        if (m_refusedBytesLeft == 0 && m_inBuffer.isEmpty()) {
            m_frameBeganMsec = kUnknownMsec;
        }
    }
    if (m_abstractSocket != nullptr) {
        m_abstractSocket->setReadBufferSize(kSocketReadBufferBytes);
    }
    // Reading may have stopped at the smaller output mark.
    if (m_isWaitingForOutput) {
        updateOutputPause();
    }
}

void TcpSocketWorker::onSocketReadyRead()
{
    // The peer is alive even while its bytes wait in the socket. A call that finds nothing (the
    // worker's own first read, after the socket has already told of those bytes) is no sign
    // of the peer.
    if (m_socket->bytesAvailable() > 0) {
        m_inputBacklog->notePeerSign(GreenTimerContext::now());
    }
    // A connection whose share of this turn is spent reads on at its next turn, not now.
    if (!m_isNextTurnQueued) {
        processInput();
    }
}

void TcpSocketWorker::resumeReading()
{
    if (!m_isWaitingForBacklog) {
        return;
    }
    m_isWaitingForBacklog = false;
    noteReadingResumed();
    processInput();
}

void TcpSocketWorker::noteReadingResumed()
{
    // The peer may have been blocked by us all along, in the middle of a frame too.
    m_inputBacklog->notePeerSign(GreenTimerContext::now());
    if (!m_isFirstFrameDue) {
        m_frameBeganMsec = kUnknownMsec;
    }
}

void TcpSocketWorker::continueNextTurn()
{
    if (m_isNextTurnQueued) {
        return;
    }
    m_isNextTurnQueued = true;
    // Behind what the thread's other sockets have already told it.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_isNextTurnQueued = false;
            processInput();
        },
        Qt::QueuedConnection);
}

void TcpSocketWorker::processInput()
{
    // Frames already in the buffer are cut before more is read, and reading stops while the
    // backlog or the output is full: what the socket holds then stays in the kernel, whose
    // window stops the peer. A frame that the reader drops (a bad checksum, say) costs the turn
    // as one that is served.
    int turnFrames = 0;
    qint64 turnBytes = 0;
    // While a pong waits, the frames already read are still cut: the pings among them are answered
    // by that one pong.
    while (!m_isWaitingForBacklog && !m_isWaitingForOutput && !m_isWaitingForBudget && !isBroken()) {
        if (turnFrames >= kTurnFrames || turnBytes >= kTurnBytes) {
            continueNextTurn();
            break;
        }
        if (m_refusedBytesLeft > 0) {
            const qint64 dropped = dropRefusedBytes();
            if (dropped <= 0) {
                break;
            }
            turnBytes += dropped;
            turnFrames += m_refusedBytesLeft == 0 ? 1 : 0;
            continue;
        }
        const qsizetype sizeBefore = m_inBuffer.size();
        const DataFrame frame = DataFrame::readWholeFramesFrom(&m_inBuffer, m_maxFrameDataLength, &frameInputLog());
        if (!frame.isNull()) {
            ++turnFrames;
            noteFrameEnded();
            keepForRecycling(frame.data());
            onFrame(frame.data());
            // What its message did not take over.
            releaseFrameBudget();
            continue;
        }
        if (frame.oversizedDataLength() >= 0) {
            ++turnFrames;
            m_refusedDataLength = frame.oversizedDataLength();
            m_refusedBytesLeft = m_refusedDataLength;
            m_refusedHeadSize = 0;
            continue;
        }
        if (m_inBuffer.size() != sizeBefore) {
            // The frame that began the buffer, if any, is gone.
            ++turnFrames;
            releaseFrameBudget();
            // A null frame after the reader dropped bytes may still have complete frames behind
            // it, which must not wait for the peer's next bytes.
            if (!m_inBuffer.isEmpty()) {
                continue;
            }
        }
        if (m_duePong.has_value()) {
            break;
        }
        const qint64 taken = readFromSocket(kTurnBytes - turnBytes);
        if (taken <= 0) {
            break;
        }
        turnBytes += taken;
    }
    // An idle connection keeps no capacity of an earlier large frame.
    if (m_inBuffer.isEmpty()) {
        m_inBuffer.clear();
    }
    updateFrameDeadline();
}

qint64 TcpSocketWorker::readFromSocket(qint64 maxBytes)
{
    // A frame whose header is in gets its whole size at once and is read up to its last byte
    // only: the buffer then holds just that frame and becomes its payload without a copy. Its
    // rest is asked for whatever the socket has buffered, so that a TLS socket decrypts it
    // straight into the frame. Anything else comes in slices of what is buffered, so that the
    // frames cut from it stay cheap to cut.
    qint64 wanted = 0;
    const qint32 dataLength = declaredFrameDataLength();
    if (dataLength >= 0) {
        const qsizetype frameSize = DataFrame::kHeaderSize + dataLength;
        if (!reserveFrameBudget(frameSize)) {
            return 0;
        }
        reserveFrame(frameSize);
        wanted = std::min<qint64>(frameSize - m_inBuffer.size(), m_inBuffer.data_ptr().freeSpaceAtEnd());
    } else {
        wanted = std::min(m_socket->bytesAvailable(), kUnframedReadBytes);
    }
    wanted = std::min(wanted, maxBytes);
    if (wanted <= 0) {
        return 0;
    }
    const qsizetype oldSize = m_inBuffer.size();
    m_inBuffer.resize(oldSize + qsizetype(wanted));
    const qint64 taken = m_socket->read(m_inBuffer.data() + oldSize, wanted);
    m_inBuffer.resize(oldSize + qsizetype(std::max<qint64>(taken, 0)));
    return std::max<qint64>(taken, 0);
}

bool TcpSocketWorker::reserveFrameBudget(qint64 frameSize)
{
    if (frameSize <= FrameBudget::kUnreservedFrameBytes || m_frameReservation > 0) {
        return true;
    }
    if (m_isWaitingForBudget) {
        return false;
    }
    // Its grant comes back to this thread, to whichever worker then has this serial: none, if
    // this one went meanwhile, and the bytes go back.
    FrameBudget* budget = m_frameBudget;
    QObject* context = GreenTimerContext::forCurrentThread();
    const quint64 serial = m_serial;
    const auto granted = [budget, context, serial, frameSize] {
        QMetaObject::invokeMethod(
            context,
            [budget, serial, frameSize] {
                TcpSocketWorker* worker = t_tcpSocketWorkersOfThread.value(serial);
                if (worker == nullptr || !worker->m_isWaitingForBudget) {
                    budget->giveBack(frameSize);
                    return;
                }
                worker->onFrameBudgetGranted(frameSize);
            },
            Qt::QueuedConnection);
    };
    if (m_frameBudget->take(m_serial, frameSize, granted)) {
        m_frameReservation = frameSize;
        return true;
    }
    m_isWaitingForBudget = true;
    return false;
}

void TcpSocketWorker::onFrameBudgetGranted(qint64 bytes)
{
    m_isWaitingForBudget = false;
    m_frameReservation = bytes;
    // Paused by us, it is not judged for the time it waited.
    noteReadingResumed();
    processInput();
}

void TcpSocketWorker::releaseFrameBudget()
{
    if (m_isWaitingForBudget) {
        // A grant already on its way finds the worker no longer waiting, and gives the bytes back.
        m_frameBudget->cancel(m_serial);
        m_isWaitingForBudget = false;
    }
    m_frameBudget->giveBack(std::exchange(m_frameReservation, 0));
}

void TcpSocketWorker::reserveFrame(qsizetype frameSize)
{
    // Free once nothing made of it is left on the main thread; the fence orders the last reads
    // there before the writes here.
    if (frameSize >= kMinRecycledFrameBytes && m_inBuffer.capacity() < frameSize
        && m_recycledFrame.capacity() >= frameSize && m_recycledFrame.capacity() <= 2 * frameSize
        && m_recycledFrame.isDetached()) {
        std::atomic_thread_fence(std::memory_order_acquire);
        // The frame's own reservation covers it from now on.
        QByteArray buffer = std::exchange(m_recycledFrame, QByteArray());
        m_frameBudget->giveBack(std::exchange(m_recycledCharge, 0));
        // From the start of its storage: the payload began behind the frame's header.
        QByteArray::DataPointer& storage = buffer.data_ptr();
        storage.ptr -= storage.freeSpaceAtBegin();
        storage.size = 0;
        *storage.ptr = '\0';
        buffer.append(QByteArrayView(m_inBuffer));
        m_inBuffer = std::move(buffer);
        return;
    }
    if (m_inBuffer.isDetached() && m_inBuffer.data_ptr().freeSpaceAtEnd() > 0) {
        return;
    }
    // What the header declares is only a claim: the buffer grows with what came, doubling, so
    // that a frame that trickles holds little and one that streams is copied a few times at most.
    const qsizetype size = m_inBuffer.size();
    m_inBuffer.reserve(std::min<qsizetype>(
        frameSize, std::max({ 2 * size, size + qsizetype(m_socket->bytesAvailable()), size + kFrameGrowthBytes })));
}

void TcpSocketWorker::keepForRecycling(const QByteArray& payload)
{
    if (payload.size() < kMinRecycledFrameBytes) {
        return;
    }
    dropRecycledFrame();
    // Kept memory counts in the budget, and none is kept while frames wait for it: a thousand
    // connections that each sent a large frame do not each keep its storage for a while.
    if (m_frameBudget->waiterCount() > 0) {
        return;
    }
    m_recycledFrame = payload;
    m_recycledCharge = payload.capacity();
    m_frameBudget->add(m_recycledCharge);
    if (m_recycledFrameTimer == nullptr) {
        m_recycledFrameTimer = new GreenTimer(this);
        // An idle connection keeps nothing of its last large frame.
        connect(m_recycledFrameTimer, &GreenTimer::timeout, this, &TcpSocketWorker::dropRecycledFrame);
        m_recycledFrameTimer->setInterval(kRecycledFrameKeepMsec);
        m_recycledFrameTimer->setSingleShot(true);
    }
    m_recycledFrameTimer->start();
}

void TcpSocketWorker::dropRecycledFrame()
{
    m_recycledFrame = QByteArray();
    m_frameBudget->giveBack(std::exchange(m_recycledCharge, 0));
}

qint64 TcpSocketWorker::takeInput(char* to, qint64 maxSize)
{
    if (!m_inBuffer.isEmpty()) {
        const qint64 count = std::min<qint64>(maxSize, m_inBuffer.size());
        std::memcpy(to, m_inBuffer.constData(), size_t(count));
        m_inBuffer.remove(0, count);
        return count;
    }
    return m_socket->read(to, maxSize);
}

qint64 TcpSocketWorker::dropRefusedBytes()
{
    const qint64 headMissing = std::min<qint64>(kRefusedHeadSize - m_refusedHeadSize, m_refusedBytesLeft);
    char chunk[kDropChunkBytes];
    const qint64 taken
        = takeInput(chunk, headMissing > 0 ? headMissing : std::min(kDropChunkBytes, m_refusedBytesLeft));
    if (taken <= 0) {
        return 0;
    }
    m_refusedBytesLeft -= taken;
    if (m_refusedBytesLeft == 0) {
        noteFrameEnded();
    }
    if (headMissing > 0) {
        std::memcpy(m_refusedHead + m_refusedHeadSize, chunk, size_t(taken));
        m_refusedHeadSize += int(taken);
        if (m_refusedHeadSize == kRefusedHeadSize || m_refusedBytesLeft == 0) {
            refuse(client_server_protocol_impl::readPayloadHead(QByteArray(m_refusedHead, m_refusedHeadSize)).type,
                m_refusedDataLength);
        }
    }
    return taken;
}

void TcpSocketWorker::refuse(quint16 type, qint64 size)
{
    sendDuePong(true);
    reportAnsweredPings();
    holdInBacklog(0);
    emit messageRefused(type, size, m_maxFrameDataLength);
}

void TcpSocketWorker::holdInBacklog(qint64 bytes)
{
    // The frame's reservation becomes its message's.
    if (m_inputBacklog->add(bytes, std::exchange(m_frameReservation, 0)) && m_inputBacklog->park()) {
        m_isWaitingForBacklog = true;
    }
}

qint32 TcpSocketWorker::declaredFrameDataLength() const
{
    if (m_inBuffer.size() < DataFrame::kHeaderSize || !m_inBuffer.startsWith(DataFrame::signature())) {
        return -1;
    }
    const qint32 dataLength = qFromLittleEndian<qint32>(m_inBuffer.constData() + 8);
    return dataLength >= 0 && dataLength <= m_maxFrameDataLength ? dataLength : -1;
}

void TcpSocketWorker::onFrame(const QByteArray& payload)
{
    // A body that would inflate past the bound is refused like a frame over it.
    const client_server_protocol_impl::PayloadHead head = client_server_protocol_impl::readPayloadHead(payload);
    if (head.inflatedSize > m_maxFrameDataLength) {
        static LogRateLimiter log;
        log.passLine(QtWarningMsg, [size = head.inflatedSize, max = m_maxFrameDataLength](QDebug& line) {
            line << "Refused a compressed body of" << size << "bytes, more than" << max;
        });
        refuse(head.type, head.inflatedSize);
        return;
    }
    NetworkMessage* message = NetworkMessage::createFromByteArray(payload, m_maxFrameDataLength);
    if (message == nullptr) {
        // Any client's frames come here, before login too: at most once a second.
        REDUV_LIMITED_CRITICAL() << "Cannot create NetworkMessage from DataFrame.";
        return;
    }
    if (message->type() == NetworkMessageType::PingRequest && m_isAnsweringPings.load(std::memory_order_relaxed)
        && m_inputBacklog->isSettled()) {
        answerPing(*static_cast<const PingRequest*>(message));
        delete message;
        return;
    }
    // Before the request goes on, so that the answer to it is encoded under the new choice.
    if (message->type() == NetworkMessageType::HandshakeRequest) {
        const auto* handshake = static_cast<const HandshakeRequest*>(message);
        m_isCompressionAllowed = handshake->networkMessageTypesSupportedByClient().contains(
            qint16(NetworkMessageType::NetworkMessageWithCompressedArgsDataMark));
    }
    // The pings before it are answered before it is.
    sendDuePong(true);
    reportAnsweredPings();
    const qint64 backlogBytes = payload.size();
    holdInBacklog(backlogBytes);
    emit networkMessageCreated(SharedNetworkMessage(message), backlogBytes);
}

void TcpSocketWorker::answerPing(const PingRequest& ping)
{
    // The answer reads nothing of the server's state but its clock, so it is given here; only
    // once every earlier request has been answered (see onFrame), so that it never overtakes an
    // answer, as when the main thread gave it. What the session keeps of a ping, the round trip
    // the client reports, is kept on the main thread as before, a little later, and before any
    // later message of the connection.
    QElapsedTimer clock;
    clock.start();
    // A client whose last answer has not left yet is not reading: it gets one answer, to its
    // latest ping, once that has gone, and is read no further meanwhile. So what waits for a
    // client that floods pings stays one answer, however many it sends.
    m_duePong = DuePong { ping.requestId(), ping.clientTimestampUtcInMillis() };
    if (!isPongWaiting()) {
        sendDuePong();
    }
    if (m_answeredPingRoundTrips.size() == kMaxReportedRoundTrips) {
        m_answeredPingRoundTrips.removeFirst();
    }
    m_answeredPingRoundTrips.append(ping.previousRoundTripTimeInMillis());
    ++m_answeredPingCount;
    m_answeredPingNanos += clock.nsecsElapsed();
    if (!m_isListedWithAnsweredPings) {
        m_isListedWithAnsweredPings = true;
        t_workersWithAnsweredPings.append(this);
    }
    if (t_answeredPingsTimer == nullptr) {
        // Goes with the thread's timers when the thread ends.
        t_answeredPingsTimer = new GreenTimer(GreenTimerContext::forCurrentThread());
        t_answeredPingsTimer->setSingleShot(true);
        t_answeredPingsTimer->setInterval(kAnsweredPingsReportMsec);
        connect(t_answeredPingsTimer, &GreenTimer::timeout, &TcpSocketWorker::reportAnsweredPingsOfCurrentThread);
    }
    if (!t_answeredPingsTimer->isActive()) {
        t_answeredPingsTimer->start();
    }
}

bool TcpSocketWorker::isPongWaiting() const
{
    // What has left the process: everything queued but what waits here or in the socket.
    return !isBroken() && m_queuedBytes - outBufferBytes() - socketPendingBytes() < m_lastPongEnd;
}

void TcpSocketWorker::sendDuePong(bool evenIfOneWaits)
{
    if (!m_duePong.has_value() || (isPongWaiting() && !evenIfOneWaits)) {
        return;
    }
    const DuePong pong = *std::exchange(m_duePong, std::nullopt);
    if (isBroken()) {
        return;
    }
    send(std::make_shared<const OutgoingNetworkMessage>(SharedNetworkMessage(
        new PingResponse(pong.requestId, pong.clientTimestamp, QDateTime::currentMSecsSinceEpoch()))));
    m_lastPongEnd = m_queuedBytes;
}

void TcpSocketWorker::reportAnsweredPings()
{
    if (m_answeredPingCount == 0) {
        return;
    }
    const qint64 count = std::exchange(m_answeredPingCount, 0);
    const qint64 nanos = std::exchange(m_answeredPingNanos, 0);
    emit pingsAnswered(std::exchange(m_answeredPingRoundTrips, QList<qint16>()), count, nanos);
}

void TcpSocketWorker::reportAnsweredPingsOfCurrentThread()
{
    const QList<TcpSocketWorker*> workers = std::exchange(t_workersWithAnsweredPings, QList<TcpSocketWorker*>());
    for (TcpSocketWorker* worker : workers) {
        worker->m_isListedWithAnsweredPings = false;
        worker->reportAnsweredPings();
    }
}

bool TcpSocketWorker::isBroken() const
{
    return m_hasFailedToWrite
        || (m_abstractSocket != nullptr && m_abstractSocket->state() != QAbstractSocket::ConnectedState);
}

void TcpSocketWorker::send(const SharedOutgoingNetworkMessage& message)
{
    if (appendFrame(message)) {
        flushOutBuffer();
    }
}

bool TcpSocketWorker::appendFrame(const SharedOutgoingNetworkMessage& message, bool isHeld)
{
    // Events keep coming for a connection until the main thread has seen it go; they are
    // dropped without a word (its disconnect is reported once).
    if (isBroken()) {
        return false;
    }
    const QByteArray& frame = message->frame(m_isCompressionAllowed);
    const qint64 waiting = outBufferBytes() + m_heldBytes + socketPendingBytes();
    // The next frame of live media replaces this one: a viewer who is behind does without it,
    // and keeps its connection.
    if (message->isLiveMedia() && waiting > 0 && waiting + frame.size() > kMediaOutputLimit) {
        dropLiveMedia(frame.size(), waiting);
        return false;
    }
    if (waiting + frame.size() > kOutputLimit) {
        // Dropping the frame would leave a gap in what the client is told; closing lets it
        // reconnect and catch up, and frees what waited for it now rather than after the stall.
        closeOverfullOutput(waiting);
        return false;
    }
    if (isHeld) {
        m_heldFrames.append(message);
        m_heldBytes += frame.size();
        return true;
    }
    releaseHeldFrames();
    queueFrame(frame);
    return true;
}

void TcpSocketWorker::releaseHeldFrames()
{
    if (m_heldFrames.isEmpty()) {
        return;
    }
    for (const SharedOutgoingNetworkMessage& message : std::exchange(m_heldFrames, {})) {
        queueFrame(message->frame(m_isCompressionAllowed));
    }
    m_heldBytes = 0;
}

void TcpSocketWorker::queueFrame(const QByteArray& frame)
{
    m_outBytes += frame.size();
    m_queuedBytes += frame.size();
    if (frame.size() >= kSharedFrameBytes) {
        m_outFrames.append(frame);
        m_isLastOutFrameOwn = false;
    } else if (m_isLastOutFrameOwn && m_outFrames.constLast().size() + frame.size() <= kSocketFeedBytes) {
        m_outFrames.last().append(frame);
    } else {
        m_outFrames.append(QByteArray(frame.constData(), frame.size()));
        m_isLastOutFrameOwn = true;
    }
}

void TcpSocketWorker::dropLiveMedia(qint64 frameBytes, qint64 waiting)
{
    // Every viewer of a large share may be behind at once, each on every frame.
    static LogRateLimiter log;
    log.passLine(QtWarningMsg, [frameBytes, waiting](QDebug& line) {
        line.noquote() << "Dropped a media frame of" << frameBytes << "bytes for a client that is behind:" << waiting
                       << "bytes wait for it.";
    });
}

void TcpSocketWorker::sendOwnMessage(const SharedOutgoingNetworkMessage& message)
{
    send(message);
    m_inputBacklog->answerWritten();
    unparkHandling();
}

void TcpSocketWorker::clearOutBuffer()
{
    m_outFrames.clear();
    m_outOffset = 0;
    m_outBytes = 0;
    m_isLastOutFrameOwn = false;
    m_heldFrames.clear();
    m_heldBytes = 0;
    m_isWaitingForSocketRoom = false;
}

void TcpSocketWorker::onSocketBytesWritten()
{
    if (m_isFlushing) {
        return;
    }
    // Only what a flush could not hand over is fed as the socket drains. Frames added since the
    // last flush wait for their own: a report of every write flushing them would make each
    // connection write once per event-loop pass in a burst, one frame at a time.
    if (m_isWaitingForSocketRoom) {
        flushOutBuffer();
    } else {
        updateOutputPause();
    }
}

qint64 TcpSocketWorker::socketPendingBytes() const
{
    qint64 pending = m_socket->bytesToWrite();
    if (m_sslSocket != nullptr) {
        pending += m_sslSocket->encryptedBytesToWrite();
    }
    return pending;
}

void TcpSocketWorker::flushOutBuffer()
{
    if (m_isFlushing) {
        return;
    }
    if (isBroken()) {
        clearOutBuffer();
        return;
    }
    releaseHeldFrames();
    const QScopedValueRollback<bool> flushing(m_isFlushing, true);
    const bool hasOutput = outBufferBytes() > 0;
    // Each pass hands the socket what it has room for and pushes it towards the wire, which
    // may make room for the next pass.
    while (outBufferBytes() > 0) {
        qint64 room = kSocketFeedBytes - socketPendingBytes();
        qint64 handed = 0;
        while (room > 0 && outBufferBytes() > 0) {
            const QByteArray& front = m_outFrames.constFirst();
            const qint64 written
                = m_socket->write(front.constData() + m_outOffset, std::min<qint64>(room, front.size() - m_outOffset));
            if (written < 0) {
                m_hasFailedToWrite = true;
                // Said once: the connection is done with, and every later send is dropped.
                qCritical() << "QTcpSocket write error.";
                clearOutBuffer();
                // Its disconnect, when the socket reports none, comes with the ping timeout.
                if (m_abstractSocket != nullptr) {
                    m_abstractSocket->abort();
                }
                return;
            }
            if (written == 0) {
                break;
            }
            handed += written;
            room -= written;
            m_outBytes -= written;
            m_outOffset += written;
            if (m_outOffset == front.size()) {
                m_outFrames.removeFirst();
                m_outOffset = 0;
            }
        }
        if (m_abstractSocket != nullptr) {
            m_abstractSocket->flush();
        }
        // A socket that was full may have handed everything to the kernel just now: its report
        // of that came while this flush ran and was not heard, so stopping here would leave the
        // rest to the retry timer. Only a socket that took nothing ends the flush.
        if (handed == 0 && socketPendingBytes() >= kSocketFeedBytes) {
            break;
        }
    }
    if (hasOutput) {
        watchDelivery();
    }
    if (outBufferBytes() == 0) {
        // Nothing kept of a backlog once it has gone.
        clearOutBuffer();
    } else {
        qDebug() << "Not all data has been sent to the client. Another flushOutBuffer call will be made.";
        m_isWaitingForSocketRoom = true;
        scheduleFlushRetry();
    }
    updateOutputPause();
}

void TcpSocketWorker::updateOutputPause()
{
    const qint64 pending = outBufferBytes() + socketPendingBytes();
    const bool isSession = m_maxFrameDataLength == kMaxFrameDataLength;
    if (m_duePong.has_value() && !isPongWaiting() && !m_isDuePongQueued) {
        // Not from inside a flush: its own send would only queue it.
        m_isDuePongQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_isDuePongQueued = false;
                if (m_duePong.has_value() && !isPongWaiting()) {
                    sendDuePong();
                    noteReadingResumed();
                    processInput();
                }
            },
            Qt::QueuedConnection);
    }
    if (!m_isWaitingForOutput) {
        if (pending > (isSession ? kOutputPauseBytes : kPreLoginOutputPauseBytes)) {
            m_isWaitingForOutput = true;
            m_inputBacklog->setOutputBehind(true);
        }
        return;
    }
    if (pending <= (isSession ? kOutputResumeBytes : kPreLoginOutputResumeBytes)) {
        m_isWaitingForOutput = false;
        m_inputBacklog->setOutputBehind(false);
        unparkHandling();
        if (!m_isFirstFrameDue) {
            // The peer may have been blocked by us in the middle of a frame.
            m_frameBeganMsec = kUnknownMsec;
        }
        // Not from inside a flush that a send started: the frames read now may be answered
        // by a send of their own. Queued, so that the socket has left this call first.
        QMetaObject::invokeMethod(this, &TcpSocketWorker::processInput, Qt::QueuedConnection);
    }
}

void TcpSocketWorker::unparkHandling()
{
    if (m_inputBacklog->unparkHandling()) {
        emit handlingMayGoOn();
    }
}

void TcpSocketWorker::watchDelivery()
{
    if (m_isWatchingDelivery) {
        return;
    }
    if (m_deliveryTimer == nullptr) {
        m_deliveryTimer = new GreenTimer(this);
        connect(m_deliveryTimer, &GreenTimer::timeout, this, &TcpSocketWorker::checkDelivery);
        m_deliveryTimer->setSingleShot(true);
    }
    m_isWatchingDelivery = true;
    m_lastDeliveryMsec = GreenTimerContext::now();
    m_lastWatchedPending = outBufferBytes() + m_heldBytes + socketPendingBytes();
    m_deliveryProgress.hasAdvanced(m_abstractSocket != nullptr ? socketDescriptorOf(m_abstractSocket) : -1);
    m_deliveryTimer->start(kDeliveryCheckMsec);
}

void TcpSocketWorker::checkDelivery()
{
    if (isBroken()) {
        m_isWatchingDelivery = false;
        return;
    }
    // A client that reset its connection while its reading was paused (its answers waited) is not
    // read, so its reset is found here: its connection goes now, not when the stall's time is up.
    if (isReadingPaused() && dropsOutputOfResetConnection()) {
        m_isWatchingDelivery = false;
        closeConnection();
        return;
    }
    const qintptr descriptor = m_abstractSocket != nullptr ? socketDescriptorOf(m_abstractSocket) : -1;
    const qint64 pending = outBufferBytes() + m_heldBytes + socketPendingBytes();
    const qint64 inKernel = std::max<qint64>(0, socket_delivery::unacknowledgedBytes(descriptor));
    const qint64 waiting = pending + inKernel;
    // Without a kernel socket to ask, what left the device is what was taken.
    const bool hasAdvanced
        = descriptor >= 0 ? m_deliveryProgress.hasAdvanced(descriptor) : pending < m_lastWatchedPending;
    m_lastWatchedPending = pending;
    const qint64 now = GreenTimerContext::now();
    if (waiting == 0) {
        m_isWatchingDelivery = false;
        return;
    }
    if (hasAdvanced) {
        m_lastDeliveryMsec = now;
    } else if (now - m_lastDeliveryMsec >= kOutputStallTimeoutMsec) {
        // Every reader of a busy room may stop at once.
        static LogRateLimiter log;
        log.passLine(QtWarningMsg, [waiting](QDebug& line) {
            line.noquote() << "The client has taken none of its" << waiting << "waiting bytes for"
                           << kOutputStallTimeoutMsec / 1000 << "s; closing the connection.";
        });
        closeConnection();
        return;
    }
    m_deliveryTimer->start(std::min<qint64>(kDeliveryCheckMsec, m_lastDeliveryMsec + kOutputStallTimeoutMsec - now));
}

void TcpSocketWorker::closeOverfullOutput(qint64 waiting)
{
    // Any client can provoke it, on any connection of any thread: one limiter for them all.
    static LogRateLimiter log;
    log.passLine(QtWarningMsg, [waiting](QDebug& line) {
        line.noquote() << "Unable to send networkMessage to client because m_outBuffer is full." << waiting
                       << "bytes wait for it; closing the connection.";
    });
    m_hasFailedToWrite = true;
    closeConnection();
}

void TcpSocketWorker::closeConnection()
{
    if (m_abstractSocket != nullptr) {
        m_abstractSocket->abort();
    }
    // One reason is enough: no other deadline of the connection says its own.
    for (GreenTimer* timer : { m_pingTimer, m_frameDeadlineTimer, m_deliveryTimer }) {
        if (timer != nullptr) {
            timer->stop();
        }
    }
    m_isWatchingDelivery = false;
    m_inBuffer.clear();
    m_refusedBytesLeft = 0;
    m_frameBeganMsec = kUnknownMsec;
    m_duePong.reset();
    releaseFrameBudget();
    clearOutBuffer();
}

void TcpSocketWorker::noteFrameEnded()
{
    m_isFirstFrameDue = false;
    m_frameBeganMsec = kUnknownMsec;
}

bool TcpSocketWorker::isSessionFrame() const
{
    return !m_isFirstFrameDue && m_maxFrameDataLength == kMaxFrameDataLength;
}

void TcpSocketWorker::updateFrameDeadline()
{
    if (m_frameDeadlineTimer == nullptr) {
        return;
    }
    const bool isFrameUnderWay = m_isFirstFrameDue || m_refusedBytesLeft > 0 || !m_inBuffer.isEmpty();
    if (!isFrameUnderWay) {
        m_frameBeganMsec = kUnknownMsec;
        return;
    }
    const qint64 now = GreenTimerContext::now();
    if (m_frameBeganMsec == kUnknownMsec) {
        // Its first bytes came with this read, or while reading was held.
        m_frameBeganMsec = now;
        m_frameDeadlineDelayMsec = 0;
        m_windowStartBytes = frameUnderWay().first;
    }
    // Not restarted for every frame, which would reorder this thread's schedule of thousands of
    // timers for each request: it runs out and is set again for what is left.
    if (!m_frameDeadlineTimer->isActive()) {
        m_frameDeadlineTimer->start(std::max<qint64>(0, m_frameBeganMsec + frameTimeMsec() - now));
    }
}

qint64 TcpSocketWorker::frameTimeMsec() const
{
    return isSessionFrame() ? kFrameProgressWindowMsec : kPreLoginFrameDeadlineMsec;
}

std::pair<qint64, qint64> TcpSocketWorker::frameUnderWay() const
{
    if (m_refusedBytesLeft > 0) {
        return { DataFrame::kHeaderSize + m_refusedDataLength - m_refusedBytesLeft,
            DataFrame::kHeaderSize + qint64(m_refusedDataLength) };
    }
    const qint32 dataLength = declaredFrameDataLength();
    return { m_inBuffer.size(), dataLength >= 0 ? DataFrame::kHeaderSize + qint64(dataLength) : -1 };
}

void TcpSocketWorker::onFrameDeadline()
{
    if (m_frameBeganMsec == kUnknownMsec || isBroken()) {
        return;
    }
    const qint64 time = frameTimeMsec();
    const qint64 now = GreenTimerContext::now();
    // Held by us (the main thread has its requests, or it has not taken its output, or the
    // budget has no room for its frame): its bytes wait in the kernel, and its time starts anew
    // once reading goes on.
    if (isReadingPaused()) {
        m_frameDeadlineTimer->start(time);
        return;
    }
    if (now - m_frameBeganMsec < time + m_frameDeadlineDelayMsec) {
        m_frameDeadlineTimer->start(m_frameBeganMsec + time + m_frameDeadlineDelayMsec - now);
        return;
    }
    // Bytes that came in time may wait unread: this thread was held, and fires its due timers
    // before it has got round to every socket.
    if (m_frameDeadlineDelayMsec < kMaxFrameDeadlineDelayMsec && m_abstractSocket != nullptr
        && hasUnreadSocketInput(m_abstractSocket)) {
        m_frameDeadlineDelayMsec += kFrameDeadlineStepMsec;
        m_frameDeadlineTimer->start(kFrameDeadlineStepMsec);
        return;
    }
    const auto [cameBytes, size] = frameUnderWay();
    if (isSessionFrame()) {
        const qint64 brought = cameBytes - m_windowStartBytes;
        if (brought >= kMinFrameProgressBytes) {
            // Slow, but coming: the next window.
            m_frameBeganMsec = now;
            m_frameDeadlineDelayMsec = 0;
            m_windowStartBytes = cameBytes;
            m_frameDeadlineTimer->start(time);
            return;
        }
        static LogRateLimiter log;
        const QString came = size >= 0 ? QStringLiteral("%1 of its %2 bytes have come").arg(cameBytes).arg(size)
                                       : QStringLiteral("%1 bytes and no whole header have come").arg(cameBytes);
        log.passLine(QtWarningMsg, [brought, came](QDebug& line) {
            line.noquote() << QStringLiteral("A client sent %1 bytes of a frame in %2 s, fewer than the %3 it must "
                                             "send in that time (%4); closing the connection.")
                                  .arg(brought)
                                  .arg(kFrameProgressWindowMsec / 1000)
                                  .arg(kMinFrameProgressBytes)
                                  .arg(came);
        });
        closeConnection();
        return;
    }
    static LogRateLimiter log;
    if (m_isFirstFrameDue) {
        // The receiver's words for a client that sent nothing at all: the same fault.
        log.passLine(QtWarningMsg, [](QDebug& line) {
            line.noquote() << "A client sent no request within" << kPreLoginFrameDeadlineMsec / 1000
                           << "s of connecting; closing the connection.";
        });
    } else {
        log.passLine(QtWarningMsg, [came = cameBytes, size](QDebug& line) {
            line.noquote() << "A client sent" << came
                           << (size >= 0 ? QStringLiteral("of the %1 bytes of a frame").arg(size)
                                         : QStringLiteral("bytes and no whole frame"))
                           << "within" << kPreLoginFrameDeadlineMsec / 1000
                           << "s of its first byte; closing the connection.";
        });
    }
    closeConnection();
}

void TcpSocketWorker::scheduleFlushRetry()
{
    // Made on first need: most clients read what they are sent.
    if (m_flushRetryTimer == nullptr) {
        m_flushRetryTimer = new GreenTimer(this);
        connect(m_flushRetryTimer, &GreenTimer::timeout, this, &TcpSocketWorker::flushOutBuffer);
        m_flushRetryTimer->setInterval(kFlushRetryMsec);
        m_flushRetryTimer->setSingleShot(true);
    }
    if (!m_flushRetryTimer->isActive()) {
        m_flushRetryTimer->start();
    }
}

void TcpSocketWorker::onPingTimeout()
{
    // Closed already, for another reason that was due at the same tick.
    if (m_abstractSocket != nullptr && m_abstractSocket->state() == QAbstractSocket::UnconnectedState) {
        return;
    }
    // The peer's bytes may be waiting for us, not the other way round: held back while the main
    // thread works through what came before them, or not read yet because this thread was held
    // and its timers come due before it gets round to its sockets (it serves a few hundred of
    // them per pass). What reached the socket counts, read or not.
    if (m_isWaitingForBacklog
        || (m_abstractSocket != nullptr ? hasUnreadSocketInput(m_abstractSocket) : m_socket->bytesAvailable() > 0)) {
        m_inputBacklog->notePeerSign(GreenTimerContext::now());
    }
    // The timer is not restarted by every read, which would reorder this thread's schedule of
    // thousands of timers for each request: it runs out and is set again for what is left.
    const qint64 silentMsec = GreenTimerContext::now() - m_inputBacklog->lastPeerSignMsec();
    if (silentMsec < kPingTimeoutMsec) {
        m_pingTimer->start(kPingTimeoutMsec - silentMsec);
        return;
    }
    // Said at the default level: a client the server drops must not vanish from the log.
    static LogRateLimiter log;
    log.passLine(QtWarningMsg, [silentMsec](QDebug& line) {
        line.noquote() << "The client has sent nothing for" << silentMsec
                       << "ms, not even a ping; closing the connection.";
    });
    closeConnection();
}

void TcpSocketWorker::onSocketDisconnectedFromHost()
{
    if (m_hasReportedDisconnect) {
        return;
    }
    m_hasReportedDisconnect = true;
    m_inputBacklog->markClosed();
    // Nothing it sent waits for its answers any more.
    unparkHandling();
    qDebug() << "Disconnected From Host.";
    reportAnsweredPings();
    emit disconnectedFromHost();
}

} // namespace tcp_connection_impl

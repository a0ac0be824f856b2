#include "EventsChannelWorker.h"

#include "EventsChannelsBacklog.h"
#include "GreenTimer.h"
#include "GreenTimerContext.h"
#include "LogRateLimiter.h"

#include <QDebug>
#include <QHash>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <QtEndian>

#include <algorithm>
#include <limits>

namespace http_request_processor_impl {

namespace {

// The workers of the calling thread by serial: a call queued for one that has gone meanwhile
// finds nothing.
thread_local QHash<quint64, EventsChannelWorker*> t_workersOfThread;
std::atomic<quint64> g_nextSerial { 1 };

// Any client can provoke these lines, and many channels may go at once: one limiter per line for
// all channels of all threads (a limiter is safe from several).
LogRateLimiter g_stalledLog;
LogRateLimiter g_silentLog;

void appendFrameHeader(QByteArray& wire, quint8 opCode, bool isLast, quint64 payloadLength)
{
    wire.append(char(opCode | (isLast ? 0x80 : 0x00)));
    if (payloadLength <= 125) {
        wire.append(char(payloadLength));
    } else if (payloadLength <= 0xFFFFU) {
        wire.append(char(126));
        char length[2];
        qToBigEndian<quint16>(quint16(payloadLength), length);
        wire.append(length, sizeof(length));
    } else {
        wire.append(char(127));
        char length[8];
        qToBigEndian<quint64>(payloadLength, length);
        wire.append(length, sizeof(length));
    }
}

} // namespace

EventsChannelFrame makeTextFrame(const QByteArray& payload, qint64 maxFrameSize)
{
    constexpr quint8 kOpCodeContinue = 0x0;
    constexpr quint8 kOpCodeText = 0x1;
    constexpr qint64 kMaxHeaderBytes = 10;
    const qint64 size = payload.size();
    // An empty message is still one frame.
    const qint64 frameCount = std::max<qint64>(1, (size + maxFrameSize - 1) / maxFrameSize);
    EventsChannelFrame frame;
    frame.payloadBytes = size;
    frame.wire.reserve(size + frameCount * kMaxHeaderBytes);
    for (qint64 i = 0; i < frameCount; ++i) {
        const qint64 offset = i * maxFrameSize;
        const qint64 length = std::min(maxFrameSize, size - offset);
        appendFrameHeader(frame.wire, i == 0 ? kOpCodeText : kOpCodeContinue, i == frameCount - 1, quint64(length));
        frame.wire.append(payload.constData() + offset, length);
    }
    return frame;
}

EventsChannelFrame makeTextFrame(QByteArray&& payload, qint64 maxFrameSize)
{
    if (payload.size() > maxFrameSize || payload.isEmpty() || !payload.isDetached()) {
        return makeTextFrame(std::as_const(payload), maxFrameSize);
    }
    QByteArray header;
    header.reserve(10);
    appendFrameHeader(header, 0x1, true, quint64(payload.size()));
    EventsChannelFrame frame;
    frame.payloadBytes = payload.size();
    // In place when the payload was written with room ahead of it.
    frame.wire = std::move(payload.prepend(header));
    return frame;
}

EventsChannelLedger::~EventsChannelLedger()
{
    // Frames on their way to a worker that has gone are never taken off.
    addWaitingBytes(-waitingBytes());
}

void EventsChannelLedger::addHandedBytes(qint64 bytes)
{
    addWaitingBytes(bytes);
}

void EventsChannelLedger::setSocketBytes(qint64 bytes)
{
    addWaitingBytes(bytes - m_socketBytes.exchange(bytes, std::memory_order_relaxed));
}

void EventsChannelLedger::addWaitingBytes(qint64 bytes)
{
    // One sum for both threads' counts: each change knows what it changed from.
    const qint64 before = m_waitingBytes.fetch_add(bytes, std::memory_order_relaxed);
    EventsChannelsBacklog::add(before, before + bytes);
}

EventsChannelWorker::EventsChannelWorker(
    QWebSocket* webSocket, QTcpSocket* socket, std::shared_ptr<EventsChannelLedger> ledger)
    : m_webSocket(webSocket)
    , m_socket(socket)
    , m_ledger(std::move(ledger))
    , m_serial(g_nextSerial.fetch_add(1, std::memory_order_relaxed))
{
    // Both move with the worker, together.
    socket->setParent(this);
    webSocket->setParent(this);
    // Connected before the move: a socket that closes before initialize still reports it.
    connect(webSocket, &QWebSocket::disconnected, this, &EventsChannelWorker::onDisconnected);
    // Its frames and pongs tell that the client is there; the library answers the client's own
    // pings without a word, and a client that pings answers ours as well.
    connect(webSocket, &QWebSocket::pong, this, &EventsChannelWorker::noteHeard);
    connect(webSocket, &QWebSocket::textFrameReceived, this, &EventsChannelWorker::noteHeard);
    connect(webSocket, &QWebSocket::binaryFrameReceived, this, &EventsChannelWorker::noteHeard);
    connect(webSocket, &QWebSocket::bytesWritten, this, [this] {
        m_lastTakenMsec = GreenTimerContext::now();
        m_lastDrainedMsec = m_lastTakenMsec;
        feedSocket();
    });
}

EventsChannelWorker::~EventsChannelWorker()
{
    const auto found = t_workersOfThread.find(m_serial);
    if (found != t_workersOfThread.end() && found.value() == this) {
        t_workersOfThread.erase(found);
    }
    clearQueue();
    // Before its socket, which it still writes to as it goes; nothing of it is heard here any more.
    disconnect(m_webSocket, nullptr, this, nullptr);
    delete m_webSocket;
}

void EventsChannelWorker::initialize()
{
    t_workersOfThread.insert(m_serial, this);
    const qint64 now = GreenTimerContext::now();
    m_lastHeardMsec = now;
    m_lastTakenMsec = now;
    m_watchTimer = new GreenTimer(this);
    m_watchTimer->setSingleShot(true);
    connect(m_watchTimer, &GreenTimer::timeout, this, &EventsChannelWorker::onWatchTimeout);
    if (!m_hasDisconnected) {
        m_watchTimer->start(kPingIntervalMsec);
    }
}

void EventsChannelWorker::deliver(const EventsChannelBatch& batch)
{
    for (const EventsChannelDelivery& delivery : batch) {
        if (EventsChannelWorker* worker = t_workersOfThread.value(delivery.serial)) {
            worker->enqueue(delivery.frames);
        }
    }
}

void EventsChannelWorker::close(quint64 serial)
{
    if (EventsChannelWorker* worker = t_workersOfThread.value(serial)) {
        // The close frame goes behind the events that wait, as it would have without the queue.
        worker->feedSocket(std::numeric_limits<qint64>::max());
        worker->m_webSocket->close(QWebSocketProtocol::CloseCodeNormal, QString());
        // A client that never completes the closing handshake does not keep the socket.
        QTimer::singleShot(kCloseTimeoutMs, worker->m_webSocket, &QWebSocket::abort);
    }
}

void EventsChannelWorker::abort(quint64 serial)
{
    if (EventsChannelWorker* worker = t_workersOfThread.value(serial)) {
        worker->abortSocket();
    }
}

void EventsChannelWorker::drop(quint64 serial)
{
    delete t_workersOfThread.value(serial);
}

void EventsChannelWorker::enqueue(const QList<EventsChannelFrame>& frames)
{
    if (!isOpen()) {
        for (const EventsChannelFrame& frame : frames) {
            m_ledger->addHandedBytes(-frame.payloadBytes);
        }
        return;
    }
    for (const EventsChannelFrame& frame : frames) {
        m_queue.append(frame);
        m_queueBytes += frame.payloadBytes;
    }
    feedSocket();
}

void EventsChannelWorker::feedSocket(qint64 mark)
{
    while (!m_queue.isEmpty() && isOpen() && m_socket->bytesToWrite() < mark) {
        if (m_socket->bytesToWrite() == 0) {
            // The stall is counted from the first byte that waits.
            m_lastTakenMsec = GreenTimerContext::now();
        }
        const EventsChannelFrame frame = m_queue.takeFirst();
        m_queueBytes -= frame.payloadBytes;
        m_socket->write(frame.wire);
        m_ledger->addHandedBytes(-frame.payloadBytes);
    }
    m_ledger->setSocketBytes(isOpen() ? m_socket->bytesToWrite() : 0);
    if (m_queue.isEmpty() && m_queue.capacity() > 0) {
        // An idle channel keeps nothing of a backlog.
        m_queue = QList<EventsChannelFrame>();
    }
}

void EventsChannelWorker::abortSocket()
{
    if (m_watchTimer != nullptr) {
        m_watchTimer->stop();
    }
    clearQueue();
    m_webSocket->abort();
}

void EventsChannelWorker::clearQueue()
{
    m_ledger->addHandedBytes(-m_queueBytes);
    m_ledger->setSocketBytes(0);
    m_queue = QList<EventsChannelFrame>();
    m_queueBytes = 0;
}

void EventsChannelWorker::onDisconnected()
{
    if (m_hasDisconnected) {
        return;
    }
    m_hasDisconnected = true;
    if (m_watchTimer != nullptr) {
        m_watchTimer->stop();
    }
    clearQueue();
    emit disconnected();
    deleteLater();
}

void EventsChannelWorker::noteHeard()
{
    m_lastHeardMsec = GreenTimerContext::now();
    m_isAwaitingPong = false;
}

qint64 EventsChannelWorker::pingWrittenMsec(
    qint64 waitingBytes, qint64 nowMsec, qint64 pingSentMsec, qint64 lastDrainedMsec)
{
    return waitingBytes > 0 ? nowMsec : std::max(pingSentMsec, lastDrainedMsec);
}

void EventsChannelWorker::onWatchTimeout()
{
    if (!isOpen()) {
        return;
    }
    const qint64 now = GreenTimerContext::now();
    const qint64 waiting = waitingBytes();
    if (waiting > 0 && now - m_lastTakenMsec >= kStallTimeoutMsec) {
        g_stalledLog.passLine(QtWarningMsg, [waiting](QDebug& line) {
            line << "The client has taken none of its" << waiting << "waiting bytes for" << kStallTimeoutMsec / 1000
                 << "s; closing the connection.";
        });
        abortSocket();
        return;
    }
    if (m_isAwaitingPong && now - m_pingSentMsec >= kPingIntervalMsec) {
        // A client still taking what came before the ping is not taken for gone.
        const qint64 pingWritten = pingWrittenMsec(waiting, now, m_pingSentMsec, m_lastDrainedMsec);
        if (now - pingWritten >= kPingIntervalMsec) {
            g_silentLog.passLine(QtWarningMsg, [](QDebug& line) {
                line << "An events channel has not answered a ping for" << kPingIntervalMsec / 1000
                     << "s; closing the connection.";
            });
            abortSocket();
            return;
        }
        m_pingSentMsec = pingWritten;
    }
    if (!m_isAwaitingPong && now - m_lastHeardMsec >= kPingIntervalMsec) {
        m_webSocket->ping();
        m_isAwaitingPong = true;
        m_pingSentMsec = now;
    }
    qint64 deadline = m_isAwaitingPong ? m_pingSentMsec + kPingIntervalMsec : m_lastHeardMsec + kPingIntervalMsec;
    if (waitingBytes() > 0) {
        deadline = std::min(deadline, m_lastTakenMsec + kStallTimeoutMsec);
    }
    m_watchTimer->start(std::max<qint64>(deadline - now, 0));
}

bool EventsChannelWorker::isOpen() const
{
    return m_webSocket->state() == QAbstractSocket::ConnectedState;
}

qint64 EventsChannelWorker::waitingBytes() const
{
    return m_queueBytes + m_socket->bytesToWrite();
}

} // namespace http_request_processor_impl

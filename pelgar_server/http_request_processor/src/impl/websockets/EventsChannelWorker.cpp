#include "EventsChannelWorker.h"

#include "EventsChannelsBacklog.h"
#include "GreenTimer.h"
#include "GreenTimerContext.h"
#include "LogRateLimiter.h"
#include "TlsSocket.h"

#include <QDebug>
#include <QHash>
#include <QStringDecoder>
#include <QTcpSocket>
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
LogRateLimiter g_sessionEndLog;
LogRateLimiter g_serverFailureLog;
LogRateLimiter g_failedConnectionLog;
LogRateLimiter g_shutdownLog;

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

void EventsChannelPing::sent(qint64 nowMsec, qint64 plainEnd)
{
    *this = EventsChannelPing();
    m_sentMsec = nowMsec;
    m_plainEnd = plainEnd;
}

void EventsChannelPing::handed(qint64 nowMsec, qint64 plainHanded, qint64 kernelEnd)
{
    if (!isAwaited() || isHanded() || plainHanded < m_plainEnd) {
        return;
    }
    m_handedMsec = nowMsec;
    m_kernelEnd = kernelEnd;
    // Without the kernel's count the ping is taken for taken once it left the process.
    if (kernelEnd == kUnknown) {
        m_takenMsec = nowMsec;
    }
}

void EventsChannelPing::acknowledged(qint64 nowMsec, qint64 acknowledgedBytes)
{
    if (!isHanded() || isTaken()) {
        return;
    }
    if (acknowledgedBytes == kUnknown || acknowledgedBytes >= m_kernelEnd) {
        m_takenMsec = nowMsec;
    }
}

namespace {

constexpr quint8 kOpCodeContinue = 0x0;
constexpr quint8 kOpCodeText = 0x1;
constexpr quint8 kOpCodeBinary = 0x2;
constexpr quint8 kOpCodeClose = 0x8;
constexpr quint8 kOpCodePing = 0x9;
constexpr quint8 kOpCodePong = 0xA;
constexpr qint64 kMaxControlPayload = 125;

// One limiter per kind of end for all channels of all threads (a limiter is safe from several):
// any client can provoke these lines, and many channels may go at once.
LogRateLimiter g_largeFrameLog;
LogRateLimiter g_largeMessageLog;
LogRateLimiter g_protocolLog;

void logProtocolError(const QString& what)
{
    g_protocolLog.passLine(QtWarningMsg, [what](QDebug& line) {
        line.noquote() << QStringLiteral("An events channel's client broke the WebSocket protocol (%1); closing the "
                                         "connection.")
                              .arg(what);
    });
}

bool isCloseCodeValid(quint16 code)
{
    // The codes a peer may send (RFC 6455, 7.4): 1004 to 1006 and 1015 are never sent, and the
    // rest below 3000 is reserved for future versions.
    return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) || (code >= 3000 && code <= 4999);
}

bool isValidUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(bytes);
    return !decoder.hasError();
}

} // namespace

ClientFrameHead readClientFrameHead(QByteArrayView input)
{
    ClientFrameHead head;
    if (input.size() < 2) {
        return head;
    }
    const auto* bytes = reinterpret_cast<const uchar*>(input.data());
    head.isFinal = (bytes[0] & 0x80) != 0;
    head.hasReservedBits = (bytes[0] & 0x70) != 0;
    head.opCode = bytes[0] & 0x0F;
    head.isMasked = (bytes[1] & 0x80) != 0;
    head.payloadLength = bytes[1] & 0x7F;
    qsizetype lengthSize = 0;
    if (head.payloadLength == 126) {
        lengthSize = 2;
    } else if (head.payloadLength == 127) {
        lengthSize = 8;
    }
    head.size = 2 + lengthSize + (head.isMasked ? 4 : 0);
    if (input.size() < head.size) {
        return head;
    }
    if (lengthSize == 2) {
        head.payloadLength = qFromBigEndian<quint16>(bytes + 2);
    } else if (lengthSize == 8) {
        head.payloadLength = qFromBigEndian<quint64>(bytes + 2);
    }
    head.isWhole = true;
    return head;
}

QByteArray unmaskedPayload(QByteArrayView input, const ClientFrameHead& head)
{
    const qsizetype available = std::max<qsizetype>(0, input.size() - head.size);
    QByteArray payload
        = input.sliced(std::min(head.size, input.size()), qsizetype(std::min<quint64>(head.payloadLength, available)))
              .toByteArray();
    if (head.isMasked) {
        const char* mask = input.data() + head.size - 4;
        for (qsizetype i = 0; i < payload.size(); ++i) {
            payload[i] = char(payload.at(i) ^ mask[i % 4]);
        }
    }
    return payload;
}

std::optional<std::pair<quint16, QString>> closePayloadFault(const QByteArray& payload)
{
    if (payload.size() == 1) {
        return std::make_pair(quint16(1002), QStringLiteral("close frame of one byte"));
    }
    if (payload.size() >= 2) {
        if (!isCloseCodeValid(qFromBigEndian<quint16>(payload.constData()))) {
            return std::make_pair(quint16(1002), QStringLiteral("invalid close code"));
        }
        if (!isValidUtf8(payload.mid(2))) {
            return std::make_pair(quint16(1007), QStringLiteral("invalid UTF-8 in the close reason"));
        }
    }
    return std::nullopt;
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
    // From the upgrade on, the socket's bytes are this worker's alone: the library would read the
    // client's frames in full, whatever their size, answer every ping it reads, however many, and
    // write a close frame of its own when the socket closes. It still follows the socket's state,
    // so that it writes nothing as it goes once the socket has closed.
    disconnect(socket, &QIODevice::readyRead, webSocket, nullptr);
    disconnect(socket, &QIODevice::bytesWritten, webSocket, nullptr);
    disconnect(socket, &QIODevice::aboutToClose, webSocket, nullptr);
    // Connected before the move: a socket that closes before initialize still reports it.
    connect(socket, &QAbstractSocket::disconnected, this, &EventsChannelWorker::onDisconnected);
    connect(socket, &QIODevice::readyRead, this, &EventsChannelWorker::readInput);
    connect(socket, &QIODevice::bytesWritten, this, &EventsChannelWorker::onBytesWritten);
}

EventsChannelWorker::~EventsChannelWorker()
{
    const auto found = t_workersOfThread.find(m_serial);
    if (found != t_workersOfThread.end() && found.value() == this) {
        t_workersOfThread.erase(found);
    }
    clearQueue();
    disconnect(m_socket, nullptr, this, nullptr);
    // Before its socket, which it still writes to as it goes.
    delete m_webSocket;
}

void EventsChannelWorker::initialize()
{
    t_workersOfThread.insert(m_serial, this);
    const qint64 now = GreenTimerContext::now();
    m_lastHeardMsec = now;
    m_lastTakenMsec = now;
    m_allowanceMsec = now;
    m_watchTimer = new GreenTimer(this);
    m_watchTimer->setSingleShot(true);
    connect(m_watchTimer, &GreenTimer::timeout, this, &EventsChannelWorker::onWatchTimeout);
    m_readTimer = new GreenTimer(this);
    m_readTimer->setSingleShot(true);
    connect(m_readTimer, &GreenTimer::timeout, this, &EventsChannelWorker::readInput);
    if (m_hasDisconnected || !isOpen()) {
        return;
    }
    // What a reader that stops leaves in the kernel stays small; the rest waits here, counted.
    socket_delivery::limitUnsentBytes(descriptor());
    m_socket->setReadBufferSize(kInputBufferBytes);
    watchBy(now + kPingIntervalMsec);
    // Frames the client sent right after the upgrade may wait already.
    readInput();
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
    EventsChannelWorker* worker = t_workersOfThread.value(serial);
    if (worker == nullptr || !worker->isOpen() || worker->m_isCloseSent) {
        return;
    }
    // A logout or an expiry: an ordinary end, not a fault.
    g_sessionEndLog.passLine(
        QtInfoMsg, [](QDebug& line) { line << "An events channel's session has ended; closing the connection."; });
    // The close frame goes behind the events that wait, as it would have without the queue; a
    // pong still due is not needed any more.
    worker->m_duePong.reset();
    worker->feedSocket(std::numeric_limits<qint64>::max());
    worker->closeNow(1000, QString());
}

void EventsChannelWorker::end(quint64 serial, EventsChannelEnd why)
{
    EventsChannelWorker* worker = t_workersOfThread.value(serial);
    if (worker == nullptr) {
        return;
    }
    switch (why) {
    case EventsChannelEnd::Overfull:
        worker->closeNow(1008, QStringLiteral("Too many events wait for the client"));
        return;
    case EventsChannelEnd::ServerFailure:
        if (worker->isOpen() && !worker->m_isCloseSent) {
            g_serverFailureLog.passLine(QtWarningMsg, [](QDebug& line) {
                line << "The server could not make an events channel's events; closing the connection.";
            });
        }
        worker->closeNow(1011, QStringLiteral("The server could not make the channel's events"));
        return;
    }
}

void EventsChannelWorker::drop(quint64 serial)
{
    EventsChannelWorker* worker = t_workersOfThread.value(serial);
    if (worker == nullptr) {
        return;
    }
    // The server goes with the channel open: the WebSocket tells the client as it goes (1001).
    if (worker->isOpen() && !worker->m_isCloseSent) {
        g_shutdownLog.passLine(QtWarningMsg,
            [](QDebug& line) { line << "An events channel ends with the server; closing the connection."; });
    }
    delete worker;
}

void EventsChannelWorker::enqueue(const QList<EventsChannelFrame>& frames)
{
    if (!isOpen() || m_isCloseSent) {
        for (const EventsChannelFrame& frame : frames) {
            m_ledger->addHandedBytes(-frame.payloadBytes);
        }
        return;
    }
    if (m_queue.isEmpty() && m_socket->bytesToWrite() == 0 && socket_delivery::unacknowledgedBytes(descriptor()) <= 0) {
        // The stall is counted from the first byte that waits.
        m_lastTakenMsec = GreenTimerContext::now();
    }
    for (const EventsChannelFrame& frame : frames) {
        m_queue.append(frame);
        m_queueBytes += frame.payloadBytes;
    }
    feedSocket();
}

void EventsChannelWorker::feedSocket(qint64 mark)
{
    if (!isOpen()) {
        return;
    }
    // One pong for the latest of the client's pings, once the socket has taken what came before.
    if (m_duePong.has_value() && m_socket->bytesToWrite() == 0 && !m_isCloseSent) {
        const QByteArray payload = *std::exchange(m_duePong, std::nullopt);
        writeControlFrame(kOpCodePong, payload);
    }
    // A pong that waits goes before any more events: the socket drains to it, and the client, not
    // read meanwhile, is read again once it went.
    while (!m_duePong.has_value() && !m_queue.isEmpty() && isOpen() && m_socket->bytesToWrite() < mark) {
        const EventsChannelFrame frame = m_queue.takeFirst();
        m_queueBytes -= frame.payloadBytes;
        write(frame.wire);
        m_ledger->addHandedBytes(-frame.payloadBytes);
    }
    m_ledger->setSocketBytes(isOpen() ? m_socket->bytesToWrite() : 0);
    if (m_queue.isEmpty() && m_queue.capacity() > 0) {
        // An idle channel keeps nothing of a backlog.
        m_queue = QList<EventsChannelFrame>();
    }
    if (isOpen()) {
        watchBy(GreenTimerContext::now() + kDeliveryCheckMsec);
    }
}

void EventsChannelWorker::write(const QByteArray& bytes)
{
    m_socket->write(bytes);
    m_writtenBytes += bytes.size();
}

void EventsChannelWorker::writeControlFrame(quint8 opCode, const QByteArray& payload)
{
    QByteArray frame;
    frame.reserve(2 + payload.size());
    appendFrameHeader(frame, opCode, true, quint64(payload.size()));
    frame.append(payload);
    write(frame);
}

void EventsChannelWorker::onBytesWritten()
{
    if (m_ping.isAwaited() && !m_ping.isHanded()) {
        const qint64 handed = m_writtenBytes - m_socket->bytesToWrite();
        const qint64 acknowledged = socket_delivery::acknowledgedBytes(descriptor());
        const qint64 unacknowledged = socket_delivery::unacknowledgedBytes(descriptor());
        const qint64 kernelEnd
            = acknowledged < 0 || unacknowledged < 0 ? EventsChannelPing::kUnknown : acknowledged + unacknowledged;
        const qint64 now = GreenTimerContext::now();
        m_ping.handed(now, handed, kernelEnd);
        m_ping.acknowledged(now, acknowledged);
    }
    const bool wasHoldingInput = m_duePong.has_value();
    feedSocket();
    // A client whose pong waited for the socket is read again now that it went.
    if (wasHoldingInput && !m_duePong.has_value()) {
        readInput();
    }
}

void EventsChannelWorker::readInput()
{
    // Not before initialize, which reads what came meanwhile.
    if (m_readTimer == nullptr) {
        return;
    }
    while (isOpen()) {
        const Taking taking = takeFrame();
        if (taking == Taking::Stop) {
            return;
        }
        if (taking == Taking::Taken) {
            continue;
        }
        // While an answer to the client's pings waits for the socket, the pings already read
        // replace it, and the client is read further only once it went: a client that takes none
        // of its output sends into its own kernel's buffers.
        if (m_duePong.has_value()) {
            return;
        }
        const QByteArray more = m_socket->read(kInputBufferBytes);
        if (more.isEmpty()) {
            return;
        }
        if (m_isCloseSent) {
            // After the close, only the client's own close is awaited, and not for long.
            m_inputAfterClose += more.size();
            if (m_inputAfterClose > kMaxInputAfterClose) {
                abortSocket();
                return;
            }
        }
        m_input += more;
    }
}

EventsChannelWorker::Taking EventsChannelWorker::takeFrame()
{
    if (m_skipBytes > 0) {
        const qint64 skipped = std::min<qint64>(m_skipBytes, m_input.size());
        m_input.remove(0, skipped);
        m_skipBytes -= skipped;
        if (m_skipBytes > 0) {
            return Taking::NeedMore;
        }
    }
    const ClientFrameHead head = readClientFrameHead(m_input);
    if (!head.isWhole) {
        return Taking::NeedMore;
    }
    if (head.hasReservedBits) {
        return breakOff("reserved bits set");
    }
    const quint8 opCode = head.opCode;
    const bool isData = opCode == kOpCodeText || opCode == kOpCodeBinary || opCode == kOpCodeContinue;
    if (!isData && opCode != kOpCodeClose && opCode != kOpCodePing && opCode != kOpCodePong) {
        return breakOff("unknown opcode");
    }
    // Every frame counts against the client's rate, data frames and those sent after the close
    // included; those past it wait, unread, in the kernel.
    const qint64 now = GreenTimerContext::now();
    m_frameAllowance = std::min<double>(
        kClientFrameBurst, m_frameAllowance + double(now - m_allowanceMsec) * kClientFramesPerSecond / 1000.0);
    m_allowanceMsec = now;
    if (m_frameAllowance < 1.0) {
        if (!m_readTimer->isActive()) {
            m_readTimer->start(qint64((1.0 - m_frameAllowance) * 1000.0 / kClientFramesPerSecond) + 1);
        }
        return Taking::Stop;
    }
    const quint64 length = head.payloadLength;
    if (isData) {
        // Passed over unread, so that the client's close, which may follow it, is found; what is
        // too long for that ends the connection before (kMaxInputAfterClose).
        m_skipBytes = qint64(std::min<quint64>(length, quint64(kMaxInputAfterClose) + 1)) + head.size;
        m_frameAllowance -= 1.0;
        if (m_isCloseSent) {
            return Taking::Taken;
        }
        return takeDataFrame(head);
    }
    if (!head.isFinal) {
        return breakOff("fragmented control frame");
    }
    if (length > quint64(kMaxControlPayload)) {
        return breakOff("control frame over 125 bytes");
    }
    if (!head.isMasked) {
        return breakOff("unmasked frame");
    }
    const qsizetype frameSize = head.size + qsizetype(length);
    if (m_input.size() < frameSize) {
        return Taking::NeedMore;
    }
    m_frameAllowance -= 1.0;
    const QByteArray payload = unmaskedPayload(m_input, head);
    m_input.remove(0, frameSize);
    onControlFrame(opCode, payload);
    return isOpen() ? Taking::Taken : Taking::Stop;
}

EventsChannelWorker::Taking EventsChannelWorker::breakOff(const char* what)
{
    logProtocolError(QLatin1String(what));
    endOrAbort(1002, QString::fromLatin1(what));
    return Taking::Stop;
}

EventsChannelWorker::Taking EventsChannelWorker::takeDataFrame(const ClientFrameHead& head)
{
    if (!head.isMasked) {
        return breakOff("unmasked frame");
    }
    const bool isContinuation = head.opCode == kOpCodeContinue;
    if (isContinuation && !m_messageBytes.has_value()) {
        return breakOff("continuation frame without a message");
    }
    if (!isContinuation && m_messageBytes.has_value()) {
        return breakOff("new message inside a fragmented one");
    }
    const quint64 length = head.payloadLength;
    if (length > quint64(kMaxIncomingFrameBytes)) {
        g_largeFrameLog.passLine(QtWarningMsg, [length](QDebug& line) {
            line << "An events channel's client sent a frame of" << length << "bytes, over the bound of"
                 << kMaxIncomingFrameBytes << "bytes; closing the connection.";
        });
        endOrAbort(1009, QStringLiteral("Frame too large"));
        return Taking::Stop;
    }
    const qint64 messageBytes = m_messageBytes.value_or(0) + qint64(length);
    if (messageBytes > kMaxIncomingFrameBytes) {
        g_largeMessageLog.passLine(QtWarningMsg, [](QDebug& line) {
            line << "An events channel's client sent a message in fragments of more than" << kMaxIncomingFrameBytes
                 << "bytes; closing the connection.";
        });
        endOrAbort(1009, QStringLiteral("Message too large"));
        return Taking::Stop;
    }
    // The channel is one-way: the message is read and passed over, and tells only that the client
    // is there.
    m_messageBytes = head.isFinal ? std::nullopt : std::optional<qint64>(messageBytes);
    onClientHeard();
    return Taking::Taken;
}

void EventsChannelWorker::endOrAbort(quint16 code, const QString& reason)
{
    // A client that broke the protocol after the close is not told again.
    if (m_isCloseSent) {
        abortSocket();
        return;
    }
    closeNow(code, reason);
}

void EventsChannelWorker::onClientHeard()
{
    m_lastHeardMsec = GreenTimerContext::now();
    // Any frame tells that the client is there, as an answer to a ping would.
    m_ping.answered();
}

void EventsChannelWorker::onControlFrame(quint8 opCode, const QByteArray& payload)
{
    if (opCode == kOpCodeClose) {
        m_lastHeardMsec = GreenTimerContext::now();
        onCloseFrame(payload);
        return;
    }
    onClientHeard();
    if (opCode == kOpCodePing && !m_isCloseSent) {
        // Only the latest ping needs an answer (RFC 6455, 5.5.3).
        m_duePong = payload;
        feedSocket();
    }
}

void EventsChannelWorker::onCloseFrame(const QByteArray& payload)
{
    if (const auto fault = closePayloadFault(payload)) {
        logProtocolError(fault->second);
        endOrAbort(fault->first, fault->second);
        return;
    }
    if (!m_isCloseSent) {
        // The client's close is answered with its own code, behind what the socket holds; what
        // still waits here is dropped.
        clearQueue();
        m_duePong.reset();
        const quint16 code = payload.size() >= 2 ? qFromBigEndian<quint16>(payload.constData()) : 0;
        if (payload.size() >= 2) {
            sendCloseFrame(code, payload.mid(2));
        } else {
            writeControlFrame(kOpCodeClose, QByteArray());
            m_isCloseSent = true;
        }
    }
    // Both closes are made: the server ends the connection (RFC 6455, 7.1.1).
    abortLater();
    m_socket->disconnectFromHost();
}

void EventsChannelWorker::closeNow(quint16 code, const QString& reason)
{
    if (!isOpen() || m_isCloseSent) {
        return;
    }
    clearQueue();
    m_duePong.reset();
    sendCloseFrame(code, reason.toUtf8());
    abortLater();
}

void EventsChannelWorker::abortLater()
{
    if (m_closeTimer != nullptr) {
        return;
    }
    // A client that never completes the closing handshake, or takes nothing of what the close
    // sends, does not keep the socket.
    m_closeTimer = new GreenTimer(this);
    m_closeTimer->setSingleShot(true);
    connect(m_closeTimer, &GreenTimer::timeout, this, [this] {
        if (m_socket->state() != QAbstractSocket::UnconnectedState) {
            abortSocket();
        }
    });
    m_closeTimer->start(kCloseTimeoutMs);
}

void EventsChannelWorker::sendCloseFrame(quint16 code, const QByteArray& reason)
{
    QByteArray payload(2, '\0');
    qToBigEndian<quint16>(code, payload.data());
    // A control frame's payload is at most 125 bytes; a reason cut there may end inside a
    // character, which only the server's own texts could, and they are shorter.
    payload.append(reason.left(kMaxControlPayload - 2));
    writeControlFrame(kOpCodeClose, payload);
    m_isCloseSent = true;
    m_ledger->setSocketBytes(0);
}

void EventsChannelWorker::abortSocket()
{
    if (m_watchTimer != nullptr) {
        m_watchTimer->stop();
    }
    clearQueue();
    m_socket->abort();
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
    // The client's own leave is not logged; a connection that failed under the channel before any
    // close is, as the one end the server could not tell the client of. A plain socket reports
    // any end of its peer as a failure; a TLS one only a real failure.
    const QAbstractSocket::SocketError error = m_socket->error();
    const bool hasFailed = error != QAbstractSocket::UnknownSocketError
        && (error != QAbstractSocket::RemoteHostClosedError || qobject_cast<TlsSocket*>(m_socket) != nullptr);
    if (!m_isCloseSent && hasFailed) {
        g_failedConnectionLog.passLine(QtWarningMsg, [why = m_socket->errorString()](QDebug& line) {
            line.noquote() << QStringLiteral("An events channel's connection failed (%1); it ended without a close "
                                             "frame.")
                                  .arg(why);
        });
    }
    if (m_watchTimer != nullptr) {
        m_watchTimer->stop();
    }
    if (m_readTimer != nullptr) {
        m_readTimer->stop();
    }
    clearQueue();
    emit disconnected();
    deleteLater();
}

void EventsChannelWorker::watchBy(qint64 deadlineMsec)
{
    if (m_watchTimer == nullptr || (m_watchTimer->isActive() && m_watchDeadlineMsec <= deadlineMsec)) {
        return;
    }
    m_watchDeadlineMsec = deadlineMsec;
    m_watchTimer->start(std::max<qint64>(deadlineMsec - GreenTimerContext::now(), 0));
}

void EventsChannelWorker::checkDelivery(qint64 nowMsec)
{
    const qintptr socketDescriptor = descriptor();
    if (m_delivery.hasAdvanced(socketDescriptor)) {
        m_lastTakenMsec = nowMsec;
    }
    if (m_ping.isHanded() && !m_ping.isTaken()) {
        m_ping.acknowledged(nowMsec, socket_delivery::acknowledgedBytes(socketDescriptor));
    }
}

void EventsChannelWorker::onWatchTimeout()
{
    if (!isOpen() || m_isCloseSent) {
        return;
    }
    const qint64 now = GreenTimerContext::now();
    checkDelivery(now);
    const qint64 waiting = waitingBytes();
    if (waiting == 0) {
        m_lastTakenMsec = now;
    }
    if (waiting > 0 && now - m_lastTakenMsec >= kStallTimeoutMsec) {
        g_stalledLog.passLine(QtWarningMsg, [waiting](QDebug& line) {
            line << "The client has taken none of its" << waiting << "waiting bytes for" << kStallTimeoutMsec / 1000
                 << "s; closing the connection.";
        });
        closeNow(1008, QStringLiteral("The client took none of its events for %1 s").arg(kStallTimeoutMsec / 1000));
        return;
    }
    const qint64 pingDeadline = m_ping.deadlineMsec(kPingIntervalMsec);
    if (pingDeadline != EventsChannelPing::kUnknown && now >= pingDeadline) {
        g_silentLog.passLine(QtWarningMsg, [](QDebug& line) {
            line << "An events channel has not answered a ping for" << kPingIntervalMsec / 1000
                 << "s; closing the connection.";
        });
        closeNow(1008, QStringLiteral("No answer to a ping for %1 s").arg(kPingIntervalMsec / 1000));
        return;
    }
    if (!m_ping.isAwaited() && now - m_lastHeardMsec >= kPingIntervalMsec) {
        writeControlFrame(kOpCodePing, QByteArray());
        m_ping.sent(now, m_writtenBytes);
        // Handed at once when nothing waited ahead of it.
        onBytesWritten();
    }
    qint64 deadline = m_ping.isAwaited() ? pingDeadline : m_lastHeardMsec + kPingIntervalMsec;
    // A ping on its way, or output that waits, is looked at again soon.
    if (deadline == EventsChannelPing::kUnknown || waiting > 0) {
        deadline = deadline == EventsChannelPing::kUnknown ? now + kDeliveryCheckMsec
                                                           : std::min(deadline, now + kDeliveryCheckMsec);
    }
    m_watchDeadlineMsec = deadline;
    m_watchTimer->start(std::max<qint64>(deadline - now, 0));
}

bool EventsChannelWorker::isOpen() const
{
    return !m_hasDisconnected && m_socket->state() == QAbstractSocket::ConnectedState;
}

qint64 EventsChannelWorker::waitingBytes() const
{
    return m_queueBytes + m_socket->bytesToWrite()
        + std::max<qint64>(0, socket_delivery::unacknowledgedBytes(descriptor()));
}

qintptr EventsChannelWorker::descriptor() const
{
    return socketDescriptorOf(m_socket);
}

} // namespace http_request_processor_impl

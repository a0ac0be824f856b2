#include "ServerSocketHandler.h"

#include "CommitGate.h"
#include "GreenTimer.h"
#include "GreenTimerContext.h"
#include "HttpRequestContext.h"
#include "HttpRequestStreamReader.h"
#include "HttpResponse.h"
#include "HttpResponseStatusCode.h"
#include "HttpResponseStreamWriter.h"
#include "HttpServer.h"
#include "LogRateLimiter.h"
#include "SocketDelivery.h"
#include "TlsSocket.h"

#include <QDebug>
#include <QFileDevice>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <limits>
#include <utility>

#include <sys/socket.h>

namespace http_server_core_impl {

namespace {

// Any client can provoke these lines as often as it likes.
void warnLimited(LogRateLimiter& limiter, std::function<void(QDebug&)> write)
{
    limiter.passLine(QtWarningMsg, std::move(write));
}

// The last answer of a connection that closes: its status and why, as plain text.
QByteArray plainTextClosingAnswer(int statusCode, const QString& text)
{
    const HttpResponseStatusCode status(statusCode);
    const QByteArray body = text.toUtf8();
    return "HTTP/1.1 " + QByteArray::number(status.value()) + ' ' + status.reasonPhrase().toLatin1()
        + "\r\nConnection: close\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

} // namespace

ServerSocketHandler::ServerSocketHandler(QTcpSocket* socket, HttpServer* server, qint64 requestStartedMs)
    : m_server(server)
    , m_socket(socket)
    , m_reader(new HttpRequestStreamReader(socket, this))
    , m_writer(new HttpResponseStreamWriter(socket, this))
    , m_deadlineTimer(new GreenTimer(this))
    , m_idleMs(server->keepAliveIdleMs())
    , m_lastInputMs(GreenTimerContext::now())
    , m_lastOutputWrittenMs(m_lastInputMs)
    , m_lastOutputTakenMs(m_lastInputMs)
    , m_headStartedMs(requestStartedMs)
{
    socket->setParent(this);
    // What a client sends ahead stays in the kernel beyond this, rather than in our memory.
    socket->setReadBufferSize(kMaxBufferedInput);
    // Bodies go out in slices smaller than a segment: with Nagle's algorithm each would wait for
    // the peer's delayed acknowledgement of the one before.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // A client that stops reading leaves little in the kernel: the rest waits in the socket,
    // where the stall rule and the bound of queued answers see it.
    const qintptr descriptor = socketDescriptorOf(socket);
    socket_delivery::limitUnsentBytes(descriptor);
    m_isDeliveryKnown = socket_delivery::acknowledgedBytes(descriptor) >= 0;
    m_delivery.hasAdvanced(descriptor);
    m_deliveryCheckedMs = m_lastInputMs;
    // The socket goes only with its handler: whatever still holds the one holds a live other.
    connect(socket, &QTcpSocket::disconnected, this, &ServerSocketHandler::onSocketDisconnected);
    // Connections do not outlive the server they hand their requests to.
    connect(server, &QObject::destroyed, socket, &QTcpSocket::abort);
    connect(m_reader, &HttpRequestStreamReader::httpRequestHeadReady, this,
        &ServerSocketHandler::onHttpRequestStreamReaderHttpRequestHeadReady);
    connect(m_reader, &HttpRequestStreamReader::httpRequestReady, this,
        &ServerSocketHandler::onHttpRequestStreamReaderHttpRequestReady);
    connect(
        m_writer, &HttpResponseStreamWriter::finished, this, &ServerSocketHandler::onHttpResponseStreamWriterFinished);
    connect(m_reader, &HttpRequestStreamReader::error, this, &ServerSocketHandler::onHttpRequestStreamReaderError);
    connect(m_writer, &HttpResponseStreamWriter::error, this, &ServerSocketHandler::onHttpResponseStreamWriterError);
    // After the reader's own: the stage it is in then includes what has just come.
    connect(socket, &QIODevice::readyRead, this, &ServerSocketHandler::onInputArrived);
    connect(socket, &QIODevice::bytesWritten, this, &ServerSocketHandler::onOutputTaken);
    if (auto* sslSocket = qobject_cast<QSslSocket*>(socket)) {
        connect(sslSocket, &QSslSocket::encryptedBytesWritten, this, &ServerSocketHandler::onOutputTaken);
    }
    m_deadlineTimer->setSingleShot(true);
    connect(m_deadlineTimer, &GreenTimer::timeout, this, &ServerSocketHandler::onDeadlineTimer);
    watchDeadlines();
    // A peer that left before the socket came here was heard by no one, and a closed socket says
    // nothing more.
    if (socket->state() == QAbstractSocket::UnconnectedState) {
        onSocketDisconnected();
    }
}

void ServerSocketHandler::onInputArrived()
{
    m_lastInputMs = GreenTimerContext::now();
    if (isClosing()) {
        discardInput();
    }
    watchDeadlines();
}

void ServerSocketHandler::onOutputTaken()
{
    m_lastOutputWrittenMs = GreenTimerContext::now();
    // What the kernel took is no sign of the client where its acknowledgements can be looked at.
    if (!m_isDeliveryKnown) {
        m_lastOutputTakenMs = m_lastOutputWrittenMs;
    }
    if (isClosing()) {
        endOutputWhenWritten();
    }
    watchDeadlines();
}

qint64 ServerSocketHandler::unwrittenBytes() const
{
    qint64 bytes = m_socket->bytesToWrite();
    if (const auto* sslSocket = qobject_cast<const QSslSocket*>(m_socket)) {
        bytes += sslSocket->encryptedBytesToWrite();
    }
    return bytes;
}

qint64 ServerSocketHandler::waitingBytes() const
{
    return unwrittenBytes() + std::max<qint64>(0, socket_delivery::unacknowledgedBytes(socketDescriptorOf(m_socket)));
}

bool ServerSocketHandler::isOutputWaiting() const
{
    if (isClosing()) {
        return m_acknowledgedSinceMs < 0;
    }
    return m_writer->isWriting() || unwrittenBytes() > 0 || m_isKernelHoldingOutput;
}

void ServerSocketHandler::checkDelivery(qint64 now)
{
    m_deliveryCheckedMs = now;
    const qintptr descriptor = socketDescriptorOf(m_socket);
    if (m_isDeliveryKnown && m_delivery.hasAdvanced(descriptor)) {
        m_lastOutputTakenMs = now;
    }
    if (!m_isOutputEnded && !m_isKernelHoldingOutput) {
        return;
    }
    // The end of the output (FIN) counts among the bytes to acknowledge.
    const bool isAllAcknowledged = socket_delivery::unacknowledgedBytes(descriptor) <= 0;
    if (isAllAcknowledged && !m_writer->isWriting() && unwrittenBytes() == 0) {
        m_isKernelHoldingOutput = false;
    }
    if (isAllAcknowledged && m_isOutputEnded && m_acknowledgedSinceMs < 0) {
        m_acknowledgedSinceMs = now;
    }
}

qint64 ServerSocketHandler::nextDeadline(qint64 now, Deadline* kind)
{
    qint64 due = std::numeric_limits<qint64>::max();
    *kind = Deadline::None;
    const auto consider = [&due, kind](qint64 at, Deadline candidate) {
        if (at < due) {
            due = at;
            *kind = candidate;
        }
    };
    // A client that reads nothing would hold what waits for it, and its socket, for ever; a
    // socket being closed waits for the same client to take the rest, then lingers.
    if (isClosing()) {
        if (m_acknowledgedSinceMs >= 0) {
            consider(m_acknowledgedSinceMs + HttpServer::kLingeringCloseMs, Deadline::Linger);
        } else {
            consider(
                std::max(m_lastOutputTakenMs, m_closingSinceMs) + HttpServer::kOutputStallTimeoutMs, Deadline::Output);
            consider(m_deliveryCheckedMs + kClosingDeliveryCheckMs, Deadline::DeliveryCheck);
        }
        return due;
    }
    if (isOutputWaiting()) {
        consider(m_lastOutputTakenMs + HttpServer::kOutputStallTimeoutMs, Deadline::Output);
        if (m_isDeliveryKnown) {
            consider(m_deliveryCheckedMs + kDeliveryCheckMs, Deadline::DeliveryCheck);
        }
    }
    // Only the client's own slowness counts: not while reading waits for answers owed first, nor
    // while what has come waits to be taken from the socket's full buffer.
    const HttpRequestStreamReader::Stage stage
        = m_reader->isPaused() ? HttpRequestStreamReader::Stage::Stopped : m_reader->stage();
    if (stage == HttpRequestStreamReader::Stage::Head) {
        if (m_headStartedMs < 0) {
            m_headStartedMs = now;
        }
        consider(m_headStartedMs + HttpServer::kRequestTimeoutMs, Deadline::Head);
    } else {
        m_headStartedMs = -1;
    }
    if (stage == HttpRequestStreamReader::Stage::Body) {
        const qint64 bufferSize = m_socket->readBufferSize();
        if (bufferSize > 0 && m_socket->bytesAvailable() >= bufferSize) {
            m_lastInputMs = now;
        }
        consider(m_lastInputMs + HttpServer::kRequestTimeoutMs, Deadline::Body);
        // Only an upload, spooled as it comes, may take as long as it keeps coming.
        const qint64 heldLength = m_reader->heldBodyLength();
        if (heldLength >= 0 && m_bodyStartedMs >= 0) {
            consider(m_bodyStartedMs + HttpServer::wholeBodyTimeoutMs(heldLength), Deadline::WholeBody);
        }
    }
    if ((stage == HttpRequestStreamReader::Stage::BetweenRequests || stage == HttpRequestStreamReader::Stage::Stopped)
        && !isOutputWaiting() && !hasOpenRequest()) {
        // A kept connection costs a descriptor and buffers: one that carries nothing either way
        // for that long, with no request of it open, is closed.
        consider(std::max(m_lastInputMs, m_lastOutputWrittenMs) + m_idleMs, Deadline::Idle);
    }
    return due;
}

void ServerSocketHandler::watchDeadlines()
{
    if (m_hasEnded) {
        return;
    }
    const qint64 now = GreenTimerContext::now();
    Deadline kind = Deadline::None;
    const qint64 due = nextDeadline(now, &kind);
    // A later deadline is left to the timer, which looks again when it fires.
    if (kind == Deadline::None || (m_armedDeadlineMs >= 0 && m_armedDeadlineMs <= due)) {
        return;
    }
    m_armedDeadlineMs = due;
    m_deadlineTimer->start(std::max<qint64>(due - now, 0));
}

void ServerSocketHandler::onDeadlineTimer()
{
    m_armedDeadlineMs = -1;
    if (m_hasEnded) {
        return;
    }
    const qint64 now = GreenTimerContext::now();
    if (isClosing() || (m_isDeliveryKnown && isOutputWaiting())) {
        checkDelivery(now);
    }
    Deadline kind = Deadline::None;
    if (nextDeadline(now, &kind) > now) {
        watchDeadlines();
        return;
    }
    switch (kind) {
    case Deadline::None:
    case Deadline::DeliveryCheck:
        watchDeadlines();
        break;
    case Deadline::Idle:
        closeSocket();
        break;
    case Deadline::Head:
    case Deadline::Body:
    case Deadline::WholeBody:
        timeOutRequest(kind);
        break;
    case Deadline::Linger:
        abortSocket();
        break;
    case Deadline::Output: {
        static LogRateLimiter limiter;
        const qint64 waiting = waitingBytes();
        warnLimited(limiter, [waiting](QDebug& line) {
            line << "The client has taken none of its" << waiting << "waiting bytes for"
                 << HttpServer::kOutputStallTimeoutMs / 1000 << "s; closing the connection.";
        });
        resetSocket();
        break;
    }
    }
}

void ServerSocketHandler::timeOutRequest(Deadline kind)
{
    static LogRateLimiter headLimiter;
    static LogRateLimiter bodyLimiter;
    static LogRateLimiter wholeBodyLimiter;
    switch (kind) {
    case Deadline::Head:
        warnLimited(headLimiter, [](QDebug& line) {
            line << "A request head did not come whole within" << HttpServer::kRequestTimeoutMs / 1000
                 << "s of its first byte; closing the connection.";
        });
        break;
    case Deadline::WholeBody:
        warnLimited(wholeBodyLimiter, [length = m_reader->heldBodyLength()](QDebug& line) {
            line << "A request body of" << length << "bytes did not come whole within"
                 << HttpServer::wholeBodyTimeoutMs(length) / 1000 << "s of its head; closing the connection.";
        });
        break;
    default:
        warnLimited(bodyLimiter, [](QDebug& line) {
            line << "A request body got no byte for" << HttpServer::kRequestTimeoutMs / 1000
                 << "s; closing the connection.";
        });
        break;
    }
    // What came of it goes now, spooled parts included, not when the client has gone.
    m_reader->abandon();
    dropReading();
    if (!m_writer->isWriting() && !hasOpenRequest()) {
        m_socket->write(HttpServer::kRequestTimeoutAnswer);
        m_lastOutputTakenMs = GreenTimerContext::now();
    }
    closeSocket();
}

void ServerSocketHandler::dropReading()
{
    if (const QPointer<HttpRequestContext> context = std::exchange(m_reading, nullptr)) {
        m_pending.removeOne(context);
        disconnect(context, nullptr, this, nullptr);
        context->deleteLater();
    }
}

qint64 ServerSocketHandler::queuedAnswerBytes() const
{
    qint64 bytes = 0;
    const auto add = [&bytes](const HttpRequestContext* context) {
        const QIODevice* body = context != nullptr ? context->response()->messageBody() : nullptr;
        // A file is read as the socket drains; everything else is held whole.
        if (body != nullptr && qobject_cast<const QFileDevice*>(body) == nullptr) {
            bytes += body->size();
        }
    };
    for (const HttpRequestContext* context : m_ready) {
        add(context);
    }
    for (const QPointer<HttpRequestContext>& context : m_held) {
        add(context);
    }
    return bytes;
}

bool ServerSocketHandler::hasOpenRequest() const
{
    return std::any_of(m_pending.cbegin(), m_pending.cend(), [](const auto& c) { return !c.isNull(); });
}

void ServerSocketHandler::onHttpRequestStreamReaderHttpRequestHeadReady(HttpRequest* request)
{
    if (!m_server || m_hasEnded) {
        m_reader->refuseBody();
        return;
    }
    HttpRequestContext* context = m_server->createRequestContext(request);
    context->setParent(this);
    connect(context, &HttpRequestContext::responseReady, this, &ServerSocketHandler::onHttpRequestContextResponseReady);
    m_pending.append(context);
    m_reading = context;
    m_bodyStartedMs = GreenTimerContext::now();
    emit httpRequestHead(context);
    watchDeadlines();
}

void ServerSocketHandler::onHttpRequestStreamReaderHttpRequestReady(HttpRequest* request)
{
    HttpRequestContext* context = m_reading;
    m_reading = nullptr;
    if (context == nullptr || context->request() != request) {
        return;
    }
    m_reader->setPaused(m_pending.size() >= kMaxPendingRequests);
    emit httpRequest(context);
    watchDeadlines();
}

void ServerSocketHandler::onHttpRequestContextResponseReady()
{
    auto* context = qobject_cast<HttpRequestContext*>(sender());
    // A second send of a response already taken, or of one being written, changes nothing; nor
    // does an answer that comes while the connection closes.
    if (context == nullptr || isClosing() || !m_pending.contains(context) || m_ready.contains(context)
        || m_held.contains(context)) {
        return;
    }
    // Answered before its body has been read: the body is not wanted.
    if (context == m_reading) {
        m_reading = nullptr;
        m_reader->refuseBody();
    }
    CommitGate& gate = CommitGate::instance();
    if (!gate.isHolding()) {
        m_ready.append(context);
        writeNextResponse();
        limitQueuedAnswers();
        return;
    }
    // The answer may tell of changes not yet on disk: it waits for their commit, and a failed
    // commit ends the connection instead, so that the client asks again and learns what is
    // really stored.
    m_held.append(context);
    const QPointer<ServerSocketHandler> self(this);
    const QPointer<HttpRequestContext> held(context);
    gate.hold(
        [self, held] {
            if (self != nullptr) {
                self->releaseHeld(held);
            }
        },
        [self, held] {
            if (self != nullptr) {
                self->refuseHeld(held, CommitGate::instance().failureExplanation());
            }
        });
    limitQueuedAnswers();
}

void ServerSocketHandler::limitQueuedAnswers()
{
    // A client that pipelines requests and reads no answer would have them all kept whole here.
    const qint64 queued = queuedAnswerBytes();
    if (m_hasEnded || queued <= HttpServer::kMaxQueuedAnswerBytes) {
        return;
    }
    static LogRateLimiter limiter;
    warnLimited(limiter, [queued](QDebug& line) {
        line << "Answers waiting behind the one being written hold" << queued << "bytes, more than"
             << HttpServer::kMaxQueuedAnswerBytes << "; closing the connection.";
    });
    resetSocket();
}

void ServerSocketHandler::releaseHeld(HttpRequestContext* context)
{
    m_held.removeAll(nullptr);
    if (context == nullptr || !m_held.removeOne(context) || !m_pending.contains(context)) {
        return;
    }
    m_ready.append(context);
    writeNextResponse();
}

void ServerSocketHandler::refuseHeld(HttpRequestContext* context, const QString& explanation)
{
    m_held.removeAll(nullptr);
    // Told only to the answer next in line, so that no answer owed before it is skipped; the
    // rest of the connection's requests are not answered at all.
    const auto next = std::find_if(
        m_pending.cbegin(), m_pending.cend(), [](const QPointer<HttpRequestContext>& c) { return !c.isNull(); });
    const bool isNextInLine = context != nullptr && next != m_pending.cend() && *next == context;
    const bool hasClosed = m_hasEnded || isClosing() || m_hasWrittenLastAnswer;
    if (!hasClosed && !explanation.isEmpty() && isNextInLine && !m_writer->isWriting()) {
        m_socket->write(plainTextClosingAnswer(507, explanation));
    }
    closeSocket();
}

void ServerSocketHandler::writeNextResponse()
{
    if (m_hasEnded || isClosing() || m_hasWrittenLastAnswer) {
        return;
    }
    while (!m_pending.isEmpty() && m_pending.constFirst().isNull()) {
        m_pending.removeFirst();
    }
    if (m_writer->isWriting() || m_pending.isEmpty() || !m_ready.contains(m_pending.constFirst())) {
        return;
    }
    HttpRequestContext* context = m_pending.takeFirst();
    m_ready.removeOne(context);
    m_reader->setPaused(m_pending.size() >= kMaxPendingRequests);
    // Behind a body left unread nothing more is read: the answer that is left last says so.
    const bool isLast = m_reader->isStopped() && !hasOpenRequest();
    // The client's time to take this answer counts from its start, unless earlier ones still wait
    // for it.
    const qint64 now = GreenTimerContext::now();
    if (!isOutputWaiting()) {
        m_lastOutputTakenMs = now;
        // What the client acknowledged before counts for nothing here.
        checkDelivery(now);
    }
    m_lastOutputWrittenMs = now;
    if (!m_writer->writeResponse(context, isLast)) {
        REDUV_LIMITED_CRITICAL() << "HttpResponseStreamWriter error occured.";
        closeSocket();
        return;
    }
    watchDeadlines();
}

void ServerSocketHandler::onHttpResponseStreamWriterFinished(bool keepAliveConnection)
{
    // Written is not yet taken: the answer may wait in the kernel for a client that stopped.
    m_isKernelHoldingOutput = m_isDeliveryKnown;
    // A reader stopped at a body it left unread reads nothing more: the last answer ends the
    // connection.
    if (!keepAliveConnection || (m_reader->isStopped() && m_pending.isEmpty())) {
        // No answer follows the one that said so, even one ready before the close.
        m_hasWrittenLastAnswer = true;
        QTimer::singleShot(0, this, &ServerSocketHandler::closeSocket);
        return;
    }
    writeNextResponse();
    watchDeadlines();
}

void ServerSocketHandler::closeSocket()
{
    if (m_hasEnded || isClosing()) {
        return;
    }
    // Nothing more is read as a request: what came of one being read goes now, spooled parts
    // included.
    m_reader->abandon();
    dropReading();
    // An answer cut off here is not driven on.
    m_writer->reset();
    m_closingSinceMs = GreenTimerContext::now();
    // A peer that has already gone unheard tells nothing more: the connection ends here.
    if (m_socket->state() == QAbstractSocket::UnconnectedState) {
        onSocketDisconnected();
        return;
    }
    // What is dropped passes through a small buffer: one as large as a request's would be kept
    // by the allocator for every connection that lingers.
    m_socket->setReadBufferSize(kDiscardBufferSize);
    discardInput();
    endOutputWhenWritten();
    watchDeadlines();
}

void ServerSocketHandler::discardInput()
{
    // Read off and dropped: a client whose sending stalls on a full window may not read its
    // answers meanwhile, and bytes left unread when the socket closes would reset the connection.
    // Up to a bound: past it, a client that keeps sending costs the server nothing more to read.
    if (m_discardedBytes < kMaxDiscardedBytes) {
        m_discardedBytes += std::max<qint64>(0, m_socket->skip(m_socket->bytesAvailable()));
    }
}

void ServerSocketHandler::endOutputWhenWritten()
{
    if (m_isOutputEnded || unwrittenBytes() > 0) {
        return;
    }
    m_isOutputEnded = true;
    if (auto* tlsSocket = qobject_cast<TlsSocket*>(m_socket)) {
        tlsSocket->shutDownOutput();
    } else if (const qintptr descriptor = socketDescriptorOf(m_socket); descriptor >= 0) {
        ::shutdown(int(descriptor), SHUT_WR);
    }
    checkDelivery(GreenTimerContext::now());
}

void ServerSocketHandler::resetSocket()
{
    // Closed plainly, the kernel would go on offering what it holds to a client that takes none
    // of it, for minutes; a reset drops it at once.
    const linger reset { 1, 0 };
    if (const qintptr descriptor = socketDescriptorOf(m_socket); descriptor >= 0) {
        ::setsockopt(int(descriptor), SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
    }
    abortSocket();
}

void ServerSocketHandler::abortSocket()
{
    if (m_hasEnded) {
        return;
    }
    m_reader->setPaused(true);
    m_writer->reset();
    m_socket->abort();
    if (!m_hasEnded) {
        onSocketDisconnected();
    }
}

void ServerSocketHandler::onHttpRequestStreamReaderError()
{
    const HttpResponseStatusCode status(m_reader->failureStatusCode());
    static LogRateLimiter limiter;
    warnLimited(limiter,
        [text = m_reader->failureText(), code = status.value(),
            reason = status.reasonPhrase() + QStringLiteral("; closing the connection.")](QDebug& line) {
            line.noquote() << "HttpRequestStreamReader error occurred:" << text << "Answered" << code << reason;
        });
    // A request handed out by its headers whose body cannot be read is never answered.
    dropReading();
    // The client learns why the connection ends, unless answers it is owed would come after.
    if (!m_writer->isWriting() && !hasOpenRequest()) {
        m_socket->write(plainTextClosingAnswer(status.value(), m_reader->failureText()));
    }
    closeSocket();
}

void ServerSocketHandler::onHttpResponseStreamWriterError()
{
    REDUV_LIMITED_CRITICAL() << "HttpResponseStreamWriter error occured.";
    closeSocket();
}

void ServerSocketHandler::onSocketDisconnected()
{
    if (m_hasEnded) {
        return;
    }
    // Requests still being answered keep their contexts until the handler goes; their answers
    // are no longer heard.
    m_hasEnded = true;
    m_deadlineTimer->stop();
    m_reading = nullptr;
    for (const QPointer<HttpRequestContext>& context : std::as_const(m_pending)) {
        if (context) {
            disconnect(context, nullptr, this, nullptr);
        }
    }
    m_pending.clear();
    m_ready.clear();
    m_held.clear();
    deleteLater();
}

} // namespace http_server_core_impl

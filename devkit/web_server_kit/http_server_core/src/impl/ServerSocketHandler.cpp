#include "ServerSocketHandler.h"

#include "CommitGate.h"
#include "GreenTimer.h"
#include "HttpRequestContext.h"
#include "HttpRequestStreamReader.h"
#include "HttpResponseStreamWriter.h"
#include "HttpServer.h"

#include <QDebug>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace http_server_core_impl {

ServerSocketHandler::ServerSocketHandler(QTcpSocket* socket, HttpServer* server)
    : m_server(server)
    , m_socket(socket)
    , m_reader(new HttpRequestStreamReader(socket, this))
    , m_writer(new HttpResponseStreamWriter(socket, this))
{
    socket->setParent(this);
    // What a client sends ahead stays in the kernel beyond this, rather than in our memory.
    socket->setReadBufferSize(kMaxBufferedInput);
    // Bodies go out in slices smaller than a segment: with Nagle's algorithm each would wait for
    // the peer's delayed acknowledgement of the one before.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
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
    closeWhenIdle(server->keepAliveIdleMs());
    // A peer that left before the socket came here was heard by no one, and a closed socket says
    // nothing more.
    if (socket->state() == QAbstractSocket::UnconnectedState) {
        onSocketDisconnected();
    }
}

void ServerSocketHandler::closeWhenIdle(int idleMs)
{
    // A kept connection costs a descriptor and buffers: one that carries nothing either way for
    // that long, with no request of it open, is closed.
    auto* timer = new GreenTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(idleMs);
    connect(m_socket, &QIODevice::readyRead, timer, qOverload<>(&GreenTimer::start));
    connect(m_socket, &QIODevice::bytesWritten, timer, qOverload<>(&GreenTimer::start));
    connect(timer, &GreenTimer::timeout, this, [this, timer] {
        if (m_writer->isWriting() || hasOpenRequest()) {
            timer->start();
        } else {
            closeSocket();
        }
    });
    timer->start();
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
    emit httpRequestHead(context);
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
}

void ServerSocketHandler::onHttpRequestContextResponseReady()
{
    auto* context = qobject_cast<HttpRequestContext*>(sender());
    // A second send of a response already taken, or of one being written, changes nothing.
    if (context == nullptr || !m_pending.contains(context) || m_ready.contains(context) || m_held.contains(context)) {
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
        [self] {
            if (self != nullptr) {
                self->closeSocket();
            }
        });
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

void ServerSocketHandler::writeNextResponse()
{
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
    if (!m_writer->writeResponse(context, isLast)) {
        qCritical() << "HttpResponseStreamWriter error occured.";
        closeSocket();
    }
}

void ServerSocketHandler::onHttpResponseStreamWriterFinished(bool keepAliveConnection)
{
    // A reader stopped at a body it left unread reads nothing more: the last answer ends the
    // connection.
    if (!keepAliveConnection || (m_reader->isStopped() && m_pending.isEmpty())) {
        QTimer::singleShot(0, this, &ServerSocketHandler::closeSocket);
        return;
    }
    writeNextResponse();
}

void ServerSocketHandler::closeSocket()
{
    m_reader->setPaused(true);
    m_socket->close();
    // Closing a socket whose peer has already gone unheard emits nothing: the connection ends here.
    if (m_socket->state() == QAbstractSocket::UnconnectedState) {
        onSocketDisconnected();
    }
}

void ServerSocketHandler::onHttpRequestStreamReaderError()
{
    qCritical() << "HttpRequestStreamReader error occurred.";
    // A request handed out by its headers whose body cannot be read is never answered.
    if (const QPointer<HttpRequestContext> context = std::exchange(m_reading, nullptr)) {
        m_pending.removeOne(context);
        disconnect(context, nullptr, this, nullptr);
        context->deleteLater();
    }
    // The client learns why the connection ends, unless answers it is owed would come after.
    if (!m_writer->isWriting() && !hasOpenRequest()) {
        m_socket->write("HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
    }
    closeSocket();
}

void ServerSocketHandler::onHttpResponseStreamWriterError()
{
    qCritical() << "HttpResponseStreamWriter error occured.";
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

/*
 * Reads HTTP requests one after another from a socket and announces each twice, at its head and
 * when its body is complete. m_reader is the current step: a request line reader gives way to a
 * headers reader, then to a body reader, and reset() starts over. What the steps find is gathered
 * in m_data. A null m_reader means that nothing more is read from this socket. Slots may refuse
 * the body or abandon the reader while a signal is being emitted, so the state is checked again
 * after the head is announced.
 */
#include "HttpRequestStreamReader.h"

#include "HttpContentReaders.h"
#include "HttpMultipartReaders.h"

#include <QAbstractSocket>
#include <QTimer>

namespace http_server_core_impl {

namespace {

// What a multipart upload may keep waiting on its socket.
constexpr qint64 kMultipartReadBufferSize = 1048576;

} // namespace

HttpRequestStreamReader::HttpRequestStreamReader(QIODevice* socket, QObject* parent)
    : QObject(parent)
    , m_socket(socket)
    , m_data(std::make_unique<HttpRequestData>())
    , m_reader(std::make_unique<HttpContentRequestLineReader>())
{
    connect(m_socket, &QIODevice::readyRead, this, &HttpRequestStreamReader::onTcpSocketReadyRead);
    // Bytes that arrived before the connect give no further readyRead. The read runs from the
    // event loop, so the creator can connect to the signals first.
    if (m_socket->bytesAvailable() >= 1) {
        scheduleRead();
    }
}

HttpRequestStreamReader::~HttpRequestStreamReader() = default;

void HttpRequestStreamReader::reset()
{
    // The pause and the noted failure are left alone: fail() calls this before it emits error(),
    // and the failure must still be there to be read.
    m_reader.reset();
    m_data = std::make_unique<HttpRequestData>();
    m_reader = std::make_unique<HttpContentRequestLineReader>();
    dropRequest();
    m_isBodyRefused = false;
}

void HttpRequestStreamReader::dropRequest()
{
    // A request that has been given another parent belongs to that one and is only forgotten here.
    if (m_request && m_request->parent() == this) {
        delete m_request;
    }
    m_request = nullptr;
}

void HttpRequestStreamReader::refuseBody()
{
    if (m_request.isNull()) {
        return;
    }
    m_isBodyRefused = true;
    // Inside a read the refusal waits until the read has let go of the current reader.
    if (!m_isReading) {
        endRefusedRequest();
    }
}

bool HttpRequestStreamReader::isStopped() const
{
    // A refused body that has been read to its end does not stop the reader, as the next request
    // can then be found.
    return !m_reader || (m_isBodyRefused && !m_reader->isFinished());
}

HttpRequestStreamReader::Stage HttpRequestStreamReader::stage() const
{
    if (isStopped()) {
        return Stage::Stopped;
    }
    switch (m_reader->kind()) {
    case HttpContentReaderKind::RequestLine:
        // The request-line reader takes nothing off the socket before the line end.
        return m_socket->bytesAvailable() > 0 ? Stage::Head : Stage::BetweenRequests;
    case HttpContentReaderKind::Headers:
        return Stage::Head;
    case HttpContentReaderKind::Body:
        break;
    }
    return m_reader->isFinished() ? Stage::BetweenRequests : Stage::Body;
}

qint64 HttpRequestStreamReader::heldBodyLength() const
{
    if (!m_reader || m_reader->kind() != HttpContentReaderKind::Body) {
        return -1;
    }
    return static_cast<const HttpContentAbstractBodyReader*>(m_reader.get())->heldLength();
}

void HttpRequestStreamReader::abandon()
{
    // reset() also clears a refusal, so a read still under way does not go on to end the request.
    // The null reader then makes later readyRead signals do nothing.
    reset();
    m_reader.reset();
}

void HttpRequestStreamReader::endRefusedRequest()
{
    if (!m_reader) {
        return;
    }
    // Asked before reset() puts a new reader in place. With body bytes still to come, the start of
    // the next request is unknown, so reading stops for good.
    const bool hasBodyLeft = !m_reader->isFinished();
    reset();
    if (hasBodyLeft) {
        m_reader.reset();
    } else if (m_socket->bytesAvailable() > 0) {
        scheduleRead();
    }
}

void HttpRequestStreamReader::setPaused(bool isPaused)
{
    if (m_isPaused == isPaused) {
        return;
    }
    m_isPaused = isPaused;
    // A readyRead that came during the pause was ignored and is not repeated for the same bytes.
    if (!isPaused && m_socket->bytesAvailable() > 0) {
        scheduleRead();
    }
}

void HttpRequestStreamReader::scheduleRead()
{
    QTimer::singleShot(0, this, &HttpRequestStreamReader::onTcpSocketReadyRead);
}

void HttpRequestStreamReader::noteFailure(int statusCode, const QString& text)
{
    m_failureStatusCode = statusCode;
    m_failureText = text;
}

// The caller owns the reader returned. Null means that noteFailure() has been given the status and
// text to answer with.
HttpContentAbstractBodyReader* HttpRequestStreamReader::createBodyReader()
{
    const HttpHeaders& headers = m_data->headers();
    // Where a body ends must not be in doubt, whatever the method: a proxy in front that reads it
    // otherwise would pass a request smuggled inside it. Bodies that are not framed by a length
    // (Transfer-Encoding) are not read at all.
    qint64 length = -1;
    if (!headers.declaredContentLength(&length)) {
        noteFailure(400, QStringLiteral("The Content-Length is not one decimal count."));
        return nullptr;
    }
    if (headers.contains(QStringLiteral("Transfer-Encoding"))) {
        noteFailure(400, QStringLiteral("A body framed by Transfer-Encoding is not taken; send its Content-Length."));
        return nullptr;
    }
    const auto definedSize = [this](qint64 size) -> HttpContentAbstractBodyReader* {
        if (size > kMaxDefinedBodySize) {
            noteFailure(413,
                QStringLiteral("A request body of %1 bytes is larger than the %2 bytes taken.")
                    .arg(size)
                    .arg(kMaxDefinedBodySize));
            return nullptr;
        }
        // A length below zero, none declared, becomes a body of 0 bytes.
        return new HttpContentDefinedSizeBodyReader(qMax<qint64>(size, 0));
    };
    switch (m_data->method()) {
    case HttpRequest::Post:
    case HttpRequest::Put:
    case HttpRequest::Delete:
    case HttpRequest::Patch:
        break;
    default:
        return definedSize(length);
    }
    const QString boundary = headers.multipartFormDataBoundary();
    if (!boundary.isEmpty()) {
        if (auto* socket = qobject_cast<QAbstractSocket*>(m_socket)) {
            // The socket then holds at most this much unread data, so a large upload waits with
            // its sender while the parts are written to disk.
            socket->setReadBufferSize(kMultipartReadBufferSize);
        }
        return new HttpContentMultipartFormBodyReader(MultipartDelimiters(boundary.toUtf8()), length);
    }
    if (length < 0 && !headers.contentType().isEmpty()) {
        noteFailure(411, QStringLiteral("A body with a Content-Type must declare its Content-Length."));
        return nullptr;
    }
    return definedSize(length);
}

bool HttpRequestStreamReader::readCurrent()
{
    // NoError also covers a reader that still waits for bytes; readRequest() asks isFinished() for
    // that.
    const HttpContentReadResult result = m_reader->read(m_socket);
    if (result == HttpContentReadResult::NoError) {
        return true;
    }
    const bool isLimit = result == HttpContentReadResult::LimitExceeded;
    QString text = m_reader->failureText();
    int statusCode = 400;
    switch (m_reader->kind()) {
    case HttpContentReaderKind::RequestLine:
        if (text.isEmpty()) {
            text = isLimit ? QStringLiteral("The request line is longer than %1 bytes.").arg(kMaxHttpLineLength)
                           : QStringLiteral("Malformed request line.");
        }
        break;
    case HttpContentReaderKind::Headers:
        if (text.isEmpty()) {
            text = isLimit ? QStringLiteral("The header block is longer than %1 bytes.").arg(kMaxHttpLineLength)
                           : QStringLiteral("Malformed header line.");
        }
        break;
    case HttpContentReaderKind::Body:
        statusCode = isLimit ? 413 : 400;
        if (text.isEmpty()) {
            text = QStringLiteral("Malformed request body.");
        }
        break;
    }
    // The reader that failed is replaced in here, so its text and kind are read before, and the
    // callers must return on false.
    fail(statusCode, text);
    return false;
}

void HttpRequestStreamReader::fail(int statusCode, const QString& text)
{
    noteFailure(statusCode, text);
    // After a failure the start of the next request is unknown, so what has arrived is thrown
    // away.
    m_socket->skip(m_socket->bytesAvailable());
    reset();
    emit error();
}

void HttpRequestStreamReader::onTcpSocketReadyRead()
{
    if (!m_reader || m_isPaused) {
        return;
    }
    m_isReading = true;
    readRequest();
    m_isReading = false;
    // A slot refused the body during the read. Only now does no code in readRequest() use the
    // reader any more.
    if (m_isBodyRefused) {
        endRefusedRequest();
    }
}

void HttpRequestStreamReader::readRequest()
{
    if (!readCurrent()) {
        return;
    }
    while (m_reader->isFinished() && !m_isBodyRefused) {
        switch (m_reader->kind()) {
        case HttpContentReaderKind::RequestLine: {
            const auto* lineReader = static_cast<HttpContentRequestLineReader*>(m_reader.get());
            m_data->setMethod(lineReader->method());
            m_data->setTarget(QString::fromUtf8(lineReader->target()));
            m_data->setVersion(QString::fromUtf8(lineReader->version()));
            // This destroys lineReader, so its values are stored first.
            m_reader = std::make_unique<HttpContentHeadersReader>();
            break;
        }
        case HttpContentReaderKind::Headers: {
            m_data->setHeaders(static_cast<HttpContentHeadersReader*>(m_reader.get())->headers());
            // createBodyReader() decides by the method and headers in m_data, which therefore have
            // to be set before.
            m_reader.reset(createBodyReader());
            if (!m_reader) {
                fail(m_failureStatusCode, m_failureText);
                return;
            }
            m_request = m_data->buildRequest(m_socket);
            // As a child the request is deleted by dropRequest(), unless a receiver takes it over.
            m_request->setParent(this);
            emit httpRequestHeadReady(m_request);
            // Answered at its head, or abandoned there by a connection that closes.
            if (m_isBodyRefused || !m_reader) {
                return;
            }
            break;
        }
        case HttpContentReaderKind::Body: {
            if (!static_cast<HttpContentAbstractBodyReader*>(m_reader.get())->storeContent(this)) {
                fail(400, QStringLiteral("Malformed request body."));
                return;
            }
            const QPointer<HttpRequest> request = m_request;
            // Cleared before reset(), which would otherwise delete the request. The local pointer
            // turns null if a receiver has deleted the request since its head was announced.
            m_request = nullptr;
            if (request) {
                // Must come before reset(), which replaces m_data and the content with it.
                request->setContent(m_data->body(), m_data->multipartFormData());
                if (request->parent() == this) {
                    request->setParent(nullptr);
                }
            }
            reset();
            if (request) {
                emit httpRequestReady(request);
            }
            // One request per call: the next waits for the next turn of the event loop.
            if (m_socket->bytesAvailable() > 0) {
                scheduleRead();
            }
            return;
        }
        }
        // The next step is tried at once, since its bytes may already be here and no new signal
        // would tell of them.
        if (!readCurrent()) {
            return;
        }
    }
}

} // namespace http_server_core_impl

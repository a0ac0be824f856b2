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
    if (m_socket->bytesAvailable() >= 1) {
        scheduleRead();
    }
}

HttpRequestStreamReader::~HttpRequestStreamReader() = default;

void HttpRequestStreamReader::reset()
{
    m_reader.reset();
    m_data = std::make_unique<HttpRequestData>();
    m_reader = std::make_unique<HttpContentRequestLineReader>();
    dropRequest();
    m_isBodyRefused = false;
}

void HttpRequestStreamReader::dropRequest()
{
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

void HttpRequestStreamReader::abandon()
{
    reset();
    m_reader.reset();
}

void HttpRequestStreamReader::endRefusedRequest()
{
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
    if (!isPaused && m_socket->bytesAvailable() > 0) {
        scheduleRead();
    }
}

void HttpRequestStreamReader::scheduleRead()
{
    QTimer::singleShot(0, this, &HttpRequestStreamReader::onTcpSocketReadyRead);
}

HttpContentAbstractBodyReader* HttpRequestStreamReader::createBodyReader()
{
    const HttpHeaders& headers = m_data->headers();
    // Where a body ends must not be in doubt, whatever the method: a proxy in front that reads it
    // otherwise would pass a request smuggled inside it. Bodies that are not framed by a length
    // (Transfer-Encoding) are not read at all.
    qint64 length = -1;
    if (!headers.declaredContentLength(&length) || headers.contains(QStringLiteral("Transfer-Encoding"))) {
        return nullptr;
    }
    switch (m_data->method()) {
    case HttpRequest::Post:
    case HttpRequest::Put:
    case HttpRequest::Delete:
    case HttpRequest::Patch:
        break;
    default:
        return length <= kMaxDefinedBodySize ? new HttpContentDefinedSizeBodyReader(qMax<qint64>(length, 0)) : nullptr;
    }
    const QString boundary = headers.multipartFormDataBoundary();
    if (!boundary.isEmpty()) {
        if (auto* socket = qobject_cast<QAbstractSocket*>(m_socket)) {
            socket->setReadBufferSize(kMultipartReadBufferSize);
        }
        return new HttpContentMultipartFormBodyReader(MultipartDelimiters(boundary.toUtf8()), length);
    }
    if (length < 0) {
        return headers.contentType().isEmpty() ? new HttpContentDefinedSizeBodyReader(0) : nullptr;
    }
    return length <= kMaxDefinedBodySize ? new HttpContentDefinedSizeBodyReader(length) : nullptr;
}

bool HttpRequestStreamReader::readCurrent()
{
    if (m_reader->read(m_socket) != HttpContentReadResult::NoError) {
        fail();
        return false;
    }
    return true;
}

void HttpRequestStreamReader::fail()
{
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
            m_reader = std::make_unique<HttpContentHeadersReader>();
            break;
        }
        case HttpContentReaderKind::Headers: {
            m_data->setHeaders(static_cast<HttpContentHeadersReader*>(m_reader.get())->headers());
            m_reader.reset(createBodyReader());
            if (!m_reader) {
                fail();
                return;
            }
            m_request = m_data->buildRequest(m_socket);
            m_request->setParent(this);
            emit httpRequestHeadReady(m_request);
            if (m_isBodyRefused) {
                return;
            }
            break;
        }
        case HttpContentReaderKind::Body: {
            if (!static_cast<HttpContentAbstractBodyReader*>(m_reader.get())->storeContent(this)) {
                fail();
                return;
            }
            const QPointer<HttpRequest> request = m_request;
            m_request = nullptr;
            if (request) {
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
        if (!readCurrent()) {
            return;
        }
    }
}

} // namespace http_server_core_impl

#include "HttpResponseStreamWriter.h"

#include "HttpRequest.h"
#include "HttpRequestContext.h"
#include "HttpResponse.h"
#include "HttpResponseReaders.h"
#include "HttpServer.h"
#include "TlsSocket.h"

#include <QSslSocket>

#include <algorithm>

namespace http_server_core_impl {

namespace {

constexpr qint64 kHeaderSliceSize = 2048;
constexpr qint64 kBodySliceSize = 65536;
// The socket is refilled up to this many unsent bytes at each notice that it sent some: a
// turn of the event loop then moves many TLS records rather than one, while a slow reader
// still never makes the server hold more than this of a body.
constexpr qint64 kMaxUnwrittenBytes = 262144;

// Our own TLS socket passes each write on to the kernel at once: what it still holds is what the
// kernel would not take yet, and more behind it would only be copied to wait there.
qint64 maxUnwrittenBytes(const QTcpSocket* socket)
{
    return qobject_cast<const TlsSocket*>(socket) != nullptr ? 1 : kMaxUnwrittenBytes;
}

bool hasConnectionOption(const QString& connection, QLatin1String option)
{
    const QStringList options = connection.split(QLatin1Char(','));
    return std::any_of(options.cbegin(), options.cend(),
        [option](const QString& item) { return item.trimmed().compare(option, Qt::CaseInsensitive) == 0; });
}

// HTTP/1.1 keeps a connection unless either side says close; HTTP/1.0 only when the client asks.
bool isKeptAlive(const HttpRequestContext* context, int responseCount)
{
    const HttpServer* server = context->server();
    const int maxResponses
        = server != nullptr ? server->maxRequestsPerConnection() : HttpServer::kDefaultMaxRequestsPerConnection;
    const QString requested = context->request()->headers().connection();
    if (responseCount >= maxResponses || hasConnectionOption(requested, QLatin1String("close"))
        || hasConnectionOption(context->response()->headers().connection(), QLatin1String("close"))) {
        return false;
    }
    return context->request()->version() == QLatin1String("HTTP/1.1")
        || requested.contains(QLatin1String("Keep-Alive"), Qt::CaseInsensitive);
}

} // namespace

HttpResponseStreamWriter::HttpResponseStreamWriter(QTcpSocket* socket, QObject* parent)
    : QObject(parent)
    , m_socket(socket)
{
}

void HttpResponseStreamWriter::reset()
{
    for (QObject* object : std::initializer_list<QObject*> { m_context, m_bodyReader, m_headersReader }) {
        if (object != nullptr) {
            object->deleteLater();
        }
    }
    m_context = nullptr;
    m_bodyReader = nullptr;
    m_headersReader = nullptr;
    if (m_socket) {
        disconnect(m_socket, nullptr, this, nullptr);
    }
}

bool HttpResponseStreamWriter::writeResponse(HttpRequestContext* context, bool isLast)
{
    if (!m_socket) {
        return false;
    }
    reset();
    if (auto* sslSocket = qobject_cast<QSslSocket*>(m_socket.data())) {
        connect(sslSocket, &QSslSocket::encryptedBytesWritten, this, &HttpResponseStreamWriter::onBytesWritten);
    } else {
        connect(m_socket, &QTcpSocket::bytesWritten, this, &HttpResponseStreamWriter::onBytesWritten);
    }
    m_context = context;
    context->setParent(this);
    m_isBodyOmitted = context->request()->method() == HttpRequest::Head;
    m_isKeptAlive = isKeptAlive(context, ++m_responseCount) && !isLast;
    // Announced where the response's own header stands: it says what is done after it.
    context->response()->headers().replace(
        QStringLiteral("Connection"), m_isKeptAlive ? QStringLiteral("keep-alive") : QStringLiteral("close"));
    m_bodyReader = HttpResponseBodyReader::create(context, this);
    if (m_bodyReader == nullptr) {
        reset();
        return false;
    }
    m_headersReader = new HttpResponseHeadersReader(this);
    if (!m_headersReader->open(context) || write() == -1) {
        // Done with: the socket flushing what it already took (a TLS socket does when it is
        // closed) must not drive this response again and report its error twice.
        reset();
        return false;
    }
    return true;
}

qint64 HttpResponseStreamWriter::unwrittenBytes() const
{
    qint64 bytes = m_socket->bytesToWrite();
    if (auto* sslSocket = qobject_cast<QSslSocket*>(m_socket.data())) {
        bytes += sslSocket->encryptedBytesToWrite();
    }
    return bytes;
}

bool HttpResponseStreamWriter::isBodyDone() const
{
    return m_isBodyOmitted || m_bodyReader->atEnd();
}

qint64 HttpResponseStreamWriter::write()
{
    if (!m_socket || m_headersReader == nullptr || m_bodyReader == nullptr) {
        return -1;
    }
    qint64 count = 0;
    if (!m_headersReader->atEnd()) {
        count = m_headersReader->writeTo(m_socket, kHeaderSliceSize);
        if (count == -1 || !m_headersReader->atEnd()) {
            return count;
        }
    }
    if (m_isBodyOmitted) {
        return count;
    }
    while (unwrittenBytes() < maxUnwrittenBytes(m_socket)) {
        const qint64 bodyCount = m_bodyReader->writeTo(m_socket, kBodySliceSize);
        if (bodyCount <= 0) {
            return bodyCount == -1 ? -1 : count;
        }
        count += bodyCount;
    }
    return count;
}

void HttpResponseStreamWriter::onBytesWritten(qint64 bytes)
{
    if (m_context == nullptr) {
        return;
    }
    const qint64 count = bytes == -1 ? -1 : write();
    if (count == -1) {
        reset();
        emit error();
        return;
    }
    if (!m_headersReader->atEnd() || !isBodyDone()) {
        return;
    }
    // Completion is declared only on a call that found nothing left to hand over.
    if (unwrittenBytes() > 0 || count > 0) {
        return;
    }
    const bool keepAlive = m_isKeptAlive;
    reset();
    emit finished(keepAlive);
}

} // namespace http_server_core_impl

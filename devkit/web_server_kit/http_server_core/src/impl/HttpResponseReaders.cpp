/*
 * Turns a finished response into bytes for a socket: one reader formats the status line and
 * headers, another hands out the body, and both copy through a partition reader that knows one
 * window of bytes at a time. Progress lives in the source device's own position, which a reader
 * and its partition reader share, so nothing else may move it while a response is being sent.
 * Creating the body reader sets the length and range headers and may change the status, so it has
 * to come before the header reader's open(), which formats the head once.
 */
#include "HttpResponseReaders.h"

#include "HttpRequest.h"
#include "HttpRequestContext.h"
#include "HttpResponse.h"

#include <QBuffer>
#include <QDateTime>
#include <QRegularExpression>

namespace http_server_core_impl {

namespace {

bool isOpenDevice(const QIODevice* device)
{
    return device != nullptr && device->isOpen();
}

} // namespace

// The size is taken here and not again, so the device must already hold its content. A window end
// of -1 lies before any position, which makes atEnd() true until setPartition() succeeds.
void HttpResponsePartitionReader::setDevice(QIODevice* device)
{
    m_source = device;
    m_sourceSize = device != nullptr ? device->size() : 0;
    m_windowStart = -1;
    m_windowEnd = -1;
}

bool HttpResponsePartitionReader::setPartition(qint64 start, qint64 end)
{
    // Both ends are inclusive, so an empty source has no valid window. With 10 bytes, start 4 and
    // end 20 give the window 4 to 9, while start 10 is refused.
    const bool isValidWindow
        = isOpenDevice(m_source) && start >= 0 && (end < 0 || start <= end) && start <= m_sourceSize - 1;
    if (!isValidWindow || !m_source->seek(start)) {
        setDevice(nullptr);
        return false;
    }
    m_windowStart = start;
    m_windowEnd = end >= 0 && end < m_sourceSize - 1 ? end : m_sourceSize - 1;
    return true;
}

qint64 HttpResponsePartitionReader::writeTo(QIODevice* target, qint64 maxSize)
{
    if (!isOpenDevice(m_source)) {
        return -1;
    }
    if (atEnd()) {
        return 0;
    }
    const qint64 position = m_source->pos();
    // Bytes already in memory are written from where they are: a copy into a fresh scratch
    // buffer per answer cost more than the encryption of a large one.
    if (const auto* buffer = qobject_cast<const QBuffer*>(m_source.data())) {
        // The smallest of what the window, the buffer's present data and the caller allow. At
        // position 40 of a window 0 to 99 with maxSize 50, 60 bytes remain and 50 are written.
        const qint64 count = qMin(qMin(m_windowEnd, buffer->data().size() - 1) - position + 1, maxSize);
        const qint64 written = target->write(buffer->data().constData() + position, count);
        // Writing straight from memory does not move the buffer, so it is advanced by what the
        // target took; the rest goes out on the next call.
        return written < 0 || !m_source->seek(position + written) ? -1 : written;
    }
    const qint64 windowSize = m_windowEnd - m_windowStart + 1;
    if (m_scratch.size() < windowSize) {
        m_scratch.resize(windowSize);
    }
    const qint64 read = m_source->read(m_scratch.data(), m_windowEnd - position + 1);
    if (read < 0) {
        return -1;
    }
    const qint64 written = target->write(m_scratch.constData(), qMin(read, maxSize));
    if (written < 0) {
        return -1;
    }
    // The read moved the source past bytes the target did not take. Going back to the first of
    // them keeps them from being skipped.
    if (written < read && !m_source->seek(position + written)) {
        return -1;
    }
    return written;
}

bool HttpResponsePartitionReader::atEnd() const
{
    return !isOpenDevice(m_source) || m_source->pos() > m_windowEnd || m_source->atEnd();
}

void HttpResponseDeviceReader::setDevice(QIODevice* device)
{
    m_device = device;
    if (m_partitionReader != nullptr) {
        m_partitionReader->deleteLater();
    }
    m_partitionReader = new HttpResponsePartitionReader(this);
    m_partitionReader->setDevice(device);
}

bool HttpResponseHeadersReader::open(HttpRequestContext* context)
{
    auto* buffer = new QBuffer(this);
    if (!buffer->open(QIODevice::ReadWrite)) {
        return false;
    }
    const HttpResponse* response = context->response();
    const QByteArray pieces[]
        = { response->statusLine().trimmed() + "\r\n", response->headers().toByteArray().trimmed() + "\r\n", "\r\n" };
    for (const QByteArray& piece : pieces) {
        if (buffer->write(piece) != piece.size()) {
            return false;
        }
    }
    // Only after the writes: set on the empty buffer, the partition reader would record a size of
    // 0 and refuse every window.
    setDevice(buffer);
    return buffer->seek(0);
}

qint64 HttpResponseHeadersReader::writeTo(QIODevice* target, qint64 maxSize)
{
    if (!isOpenDevice(m_device)) {
        return -1;
    }
    if (atEnd()) {
        return 0;
    }
    // Happens on the first call, when no window is set yet. The window then covers the whole head,
    // and later calls go on from the buffer's position.
    if (m_partitionReader->atEnd() && !m_partitionReader->setPartition(m_device->pos())) {
        return -1;
    }
    return m_partitionReader->writeTo(target, maxSize);
}

bool HttpResponseHeadersReader::atEnd() const
{
    return !isOpenDevice(m_device) || (m_device->atEnd() && m_partitionReader->atEnd());
}

bool HttpResponseBodyReader::isValid() const
{
    return isOpenDevice(m_device);
}

HttpResponseBodyReader* HttpResponseBodyReader::create(HttpRequestContext* context, QObject* parent)
{
    HttpHeaders& headers = context->response()->headers();
    // These headers describe what is really sent, so values already in the response are dropped
    // and the chosen reader's open() sets those that apply.
    for (const char* name : { "Content-Length", "Accept-Ranges", "Transfer-Encoding", "Content-Range" }) {
        headers.remove(QLatin1String(name));
    }
    HttpResponseBodyReader* reader = nullptr;
    if (!isOpenDevice(context->response()->messageBody())) {
        // A start beyond the body's end also lands here; that reader's open() answers it with 416.
        reader = new HttpResponseEmptyBodyReader(parent);
    } else if (HttpResponseRangeBodyReader::rangeStart(context) >= 0) {
        reader = new HttpResponseRangeBodyReader(parent);
    } else {
        reader = new HttpResponseContentBodyReader(parent);
    }
    if (!reader->open(context)) {
        delete reader;
        return nullptr;
    }
    return reader;
}

bool HttpResponseEmptyBodyReader::open(HttpRequestContext* context)
{
    context->response()->headers().set(QStringLiteral("Content-Length"), QStringLiteral("0"));
    return true;
}

bool HttpResponseContentBodyReader::open(HttpRequestContext* context)
{
    HttpResponse* response = context->response();
    QIODevice* body = response->messageBody();
    if (!isOpenDevice(body)) {
        return false;
    }
    setDevice(body);
    response->headers().set(QStringLiteral("Content-Length"), QString::number(body->size()));
    if (response->headers().contentType() == QLatin1String("application/octet-stream")) {
        response->headers().set(QStringLiteral("Accept-Ranges"), QStringLiteral("bytes"));
    }
    return body->seek(0);
}

qint64 HttpResponseContentBodyReader::writeTo(QIODevice* target, qint64 maxSize)
{
    // Must come before the validity check: the body was closed on purpose, and -1 would report the
    // response as failed.
    if (m_isUnsatisfiable) {
        return 0;
    }
    if (!isValid()) {
        return -1;
    }
    if (atEnd()) {
        return 0;
    }
    // The last window is used up but the body goes on, so the next one starts at the device's
    // position.
    if (!m_device->atEnd() && m_partitionReader->atEnd()) {
        const qint64 position = m_device->pos();
        // At position 100 with maxSize 50 the window is 100 to 149. A maxSize of 0 at position 0
        // would otherwise give -1, which setPartition() takes as the source's last byte.
        qint64 end = maxSize < 1 ? position : position + maxSize - 1;
        if (m_lastByte >= 0) {
            end = qMin(end, m_lastByte);
        }
        if (!m_partitionReader->setPartition(position, end)) {
            return -1;
        }
    }
    return m_partitionReader->writeTo(target, maxSize);
}

bool HttpResponseContentBodyReader::atEnd() const
{
    if (!isValid()) {
        return true;
    }
    // A range ends before its device does: with a last byte of 19, the body is done once the
    // position reaches 20.
    const bool isBodyDone = m_device->atEnd() || (m_lastByte >= 0 && m_device->pos() > m_lastByte);
    return isBodyDone && m_partitionReader->atEnd();
}

qint64 HttpResponseRangeBodyReader::rangeStart(HttpRequestContext* context, qint64* lastByte)
{
    const HttpResponse* response = context->response();
    const HttpHeaders& requestHeaders = context->request()->headers();
    if (!isOpenDevice(response->messageBody()) || response->statusCode().value() != 200
        || !requestHeaders.contains(QStringLiteral("Range"))) {
        return -1;
    }
    // With If-Range, the range counts only if the value equals the response's ETag exactly; a date
    // or a missing ETag brings the whole body.
    if (requestHeaders.contains(QStringLiteral("If-Range"))) {
        const QString ifRange = requestHeaders.value(QStringLiteral("If-Range"));
        const bool isDate = QDateTime::fromString(ifRange, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss t")).isValid();
        if (!response->headers().contains(QStringLiteral("ETag")) || isDate
            || ifRange != response->headers().value(QStringLiteral("ETag"))) {
            return -1;
        }
    }
    // One range, open or closed; anything else (several ranges, a suffix, a last position before the
    // first) is not served, and the whole body answers.
    static const QRegularExpression pattern(QStringLiteral("^\\s*bytes=(\\d+)-(\\d*)\\s*$"));
    const QRegularExpressionMatch match = pattern.match(requestHeaders.value(QStringLiteral("Range")));
    if (!match.hasMatch()) {
        return -1;
    }
    bool ok = false;
    const qint64 start = match.captured(1).toLongLong(&ok, 10);
    bool isLastOk = true;
    const qint64 last = match.captured(2).isEmpty() ? -1 : match.captured(2).toLongLong(&isLastOk, 10);
    // Digits that match the pattern can still be too large for 64 bits; the conversion then fails
    // and the whole body is sent.
    if (!ok || !isLastOk || (last >= 0 && last < start)) {
        return -1;
    }
    if (lastByte != nullptr) {
        *lastByte = last;
    }
    return start;
}

bool HttpResponseRangeBodyReader::open(HttpRequestContext* context)
{
    qint64 last = -1;
    // Has to run before the status is changed, since a range applies only to a 200 response.
    const qint64 start = rangeStart(context, &last);
    if (start < 0) {
        return false;
    }
    HttpResponse* response = context->response();
    QIODevice* body = response->messageBody();
    setDevice(body);
    const qint64 total = body->size();
    HttpHeaders& headers = response->headers();
    if (start > total - 1) {
        response->setStatusCode(416);
        headers.set(QStringLiteral("Content-Length"), QStringLiteral("0"));
        // A closed body makes atEnd() true at once, so the response is complete after its headers.
        body->close();
        m_isUnsatisfiable = true;
        return true;
    }
    // For a body of 1000 bytes, "bytes=900-5000" is cut to 900-999, giving a Content-Length of 100
    // and "bytes 900-999/1000".
    m_lastByte = last >= 0 && last < total - 1 ? last : total - 1;
    response->setStatusCode(206);
    headers.set(
        QStringLiteral("Content-Range"), QStringLiteral("bytes %1-%2/%3").arg(start).arg(m_lastByte).arg(total));
    headers.set(QStringLiteral("Content-Length"), QString::number(m_lastByte - start + 1));
    return body->seek(start);
}

} // namespace http_server_core_impl

#include "HttpContentReaders.h"

#include "HttpRequestStreamReader.h"

#include <QIODevice>

namespace http_server_core_impl {

namespace {

// A declared body grows with what arrives rather than being reserved whole: a client that
// declares 200 MiB and sends nothing costs nothing.
constexpr qint64 kInitialBodyReserve = 65536;

// A request line holds no control character but tabs (and its ending CR LF). Bytes that have one,
// such as a framed-protocol frame sent on a web connection, are refused as soon as they come
// rather than waited on for a line end that may never come. A CR that ends what has come so far
// may still be followed by its LF.
bool hasControlCharacter(const QByteArray& bytes, bool isLineComplete)
{
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes.at(i));
        if ((c < 0x20 && c != '\t' && !(c == '\r' && !isLineComplete && i == bytes.size() - 1)) || c == 0x7f) {
            return true;
        }
    }
    return false;
}

} // namespace

bool isReadableDevice(QIODevice* device)
{
    return device != nullptr && device->isOpen() && device->isReadable();
}

HttpContentReadResult readHttpLine(QIODevice* device, QByteArray* line)
{
    line->clear();
    if (!device->canReadLine()) {
        return device->bytesAvailable() > kMaxHttpLineLength ? HttpContentReadResult::LimitExceeded
                                                             : HttpContentReadResult::NoError;
    }
    *line = device->readLine(kMaxHttpLineLength + 2);
    if (line->size() > kMaxHttpLineLength) {
        return HttpContentReadResult::LimitExceeded;
    }
    return HttpContentReadResult::NoError;
}

HttpContentReadResult HttpContentRequestLineReader::read(QIODevice* device)
{
    if (!isReadableDevice(device)) {
        return HttpContentReadResult::Malformed;
    }
    if (m_isFinished) {
        return HttpContentReadResult::NoError;
    }
    QByteArray line;
    const HttpContentReadResult result = readHttpLine(device, &line);
    if (result != HttpContentReadResult::NoError) {
        return result;
    }
    if (line.isEmpty()) {
        return hasControlCharacter(device->peek(kMaxHttpLineLength), false) ? HttpContentReadResult::Malformed
                                                                            : HttpContentReadResult::NoError;
    }
    if (line.size() < 3) {
        return HttpContentReadResult::Malformed;
    }
    line.chop(2);
    if (hasControlCharacter(line, true)) {
        return HttpContentReadResult::Malformed;
    }
    const QList<QByteArray> parts = line.split(' ');
    if (parts.size() != 3 || !HttpRequest::parseMethod(QString::fromUtf8(parts.at(0)), &m_method)) {
        return HttpContentReadResult::Malformed;
    }
    m_target = parts.at(1);
    m_version = parts.at(2);
    m_isFinished = true;
    return HttpContentReadResult::NoError;
}

HttpContentReadResult HttpContentHeadersReader::read(QIODevice* device)
{
    if (!isReadableDevice(device)) {
        return HttpContentReadResult::Malformed;
    }
    while (!m_isFinished) {
        QByteArray line;
        const HttpContentReadResult result = readHttpLine(device, &line);
        if (result != HttpContentReadResult::NoError || line.isEmpty()) {
            return result;
        }
        if (line.size() < 2) {
            return HttpContentReadResult::Malformed;
        }
        m_totalBytes += line.size();
        if (m_totalBytes > kMaxHttpLineLength) {
            return HttpContentReadResult::LimitExceeded;
        }
        if (line == "\r\n") {
            m_isFinished = true;
            break;
        }
        line.chop(2);
        const qsizetype colon = line.indexOf(':');
        if (colon < 0) {
            return HttpContentReadResult::Malformed;
        }
        // The character after the colon goes, whatever it is; nothing else is trimmed.
        m_headers.add(QString::fromUtf8(line.left(colon)), QString::fromUtf8(line.mid(colon + 2)));
    }
    return HttpContentReadResult::NoError;
}

HttpContentDefinedSizeBodyReader::HttpContentDefinedSizeBodyReader(qint64 expectedSize)
    : m_expectedSize(expectedSize)
{
    m_body.reserve(qMin(expectedSize, kInitialBodyReserve));
}

HttpContentReadResult HttpContentDefinedSizeBodyReader::read(QIODevice* device)
{
    if (!isReadableDevice(device)) {
        return HttpContentReadResult::Malformed;
    }
    while (!isFinished() && device->bytesAvailable() > 0) {
        // Never ask for more than has arrived: a read allocates what it is asked for.
        const QByteArray piece = device->read(qMin(m_expectedSize - m_body.size(), device->bytesAvailable()));
        if (piece.isEmpty()) {
            break;
        }
        m_body += piece;
    }
    return HttpContentReadResult::NoError;
}

bool HttpContentDefinedSizeBodyReader::storeContent(HttpRequestStreamReader* streamReader)
{
    if (!isFinished()) {
        return false;
    }
    streamReader->data().setBody(m_body);
    return true;
}

} // namespace http_server_core_impl

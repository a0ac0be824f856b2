#pragma once

#include "HttpHeaders.h"
#include "HttpRequest.h"

#include <QByteArray>

class QIODevice;

namespace http_server_core_impl {

class HttpRequestStreamReader;

// Longest request line, header line and header block, line ends included.
inline constexpr qint64 kMaxHttpLineLength = 32768;
// Largest request body read into memory.
inline constexpr qint64 kMaxDefinedBodySize = 209715200;

enum class HttpContentReaderKind { RequestLine = 0, Headers = 1, Body = 2 };

enum class HttpContentReadResult : quint8 { NoError = 0, Malformed = 1, LimitExceeded = 2 };

class HttpContentAbstractReader {
public:
    virtual ~HttpContentAbstractReader() = default;
    virtual HttpContentReaderKind kind() const = 0;
    // Takes what it can; NoError when finished or waiting for more bytes.
    virtual HttpContentReadResult read(QIODevice* device) = 0;
    virtual bool isFinished() const = 0;
    // After a read that failed: what was wrong, for the refusal; empty for the reader's usual text.
    virtual QString failureText() const { return QString(); }
};

// Reads one CR LF line of at most kMaxHttpLineLength bytes into *line. NoError with an empty
// line while the line end has not arrived; bytes waiting for their line end count against the limit.
HttpContentReadResult readHttpLine(QIODevice* device, QByteArray* line);
// The device exists and can be read from.
bool isReadableDevice(QIODevice* device);

class HttpContentRequestLineReader : public HttpContentAbstractReader {
public:
    HttpContentReaderKind kind() const override { return HttpContentReaderKind::RequestLine; }
    HttpContentReadResult read(QIODevice* device) override;
    bool isFinished() const override { return m_isFinished; }

    HttpRequest::Method method() const { return m_method; }
    const QByteArray& target() const { return m_target; }
    const QByteArray& version() const { return m_version; }

private:
    bool m_isFinished = false;
    HttpRequest::Method m_method = HttpRequest::Get;
    QByteArray m_target;
    QByteArray m_version;
};

// The header block of a request, or of one multipart part.
class HttpContentHeadersReader : public HttpContentAbstractReader {
public:
    HttpContentReaderKind kind() const override { return HttpContentReaderKind::Headers; }
    HttpContentReadResult read(QIODevice* device) override;
    bool isFinished() const override { return m_isFinished; }

    const HttpHeaders& headers() const { return m_headers; }

private:
    bool m_isFinished = false;
    HttpHeaders m_headers;
    qint64 m_totalBytes = 0;
};

class HttpContentAbstractBodyReader : public HttpContentAbstractReader {
public:
    HttpContentReaderKind kind() const override { return HttpContentReaderKind::Body; }
    // Hands the finished body to the request under construction; false while not finished.
    virtual bool storeContent(HttpRequestStreamReader* streamReader) = 0;
    // The length of a body collected in memory; -1 for one whose parts go to disk as they come.
    virtual qint64 heldLength() const { return -1; }
};

// A body of a known length, collected in memory.
class HttpContentDefinedSizeBodyReader : public HttpContentAbstractBodyReader {
public:
    explicit HttpContentDefinedSizeBodyReader(qint64 expectedSize);

    HttpContentReadResult read(QIODevice* device) override;
    bool isFinished() const override { return m_body.size() == m_expectedSize; }
    bool storeContent(HttpRequestStreamReader* streamReader) override;
    qint64 heldLength() const override { return m_expectedSize; }

private:
    qint64 m_expectedSize;
    QByteArray m_body;
};

} // namespace http_server_core_impl

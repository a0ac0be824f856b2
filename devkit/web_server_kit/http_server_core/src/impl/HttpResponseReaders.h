#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>

class HttpRequestContext;
class QIODevice;

namespace http_server_core_impl {

// Produces the bytes of a response on demand, a slice at a time.
class HttpResponseAbstractReader : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual void setDevice(QIODevice* device) = 0;
    // Bytes written to the target, 0 when nothing is left, -1 on error.
    virtual qint64 writeTo(QIODevice* target, qint64 maxSize) = 0;
    virtual bool atEnd() const = 0;
};

// Copies a window of its source into a target.
class HttpResponsePartitionReader : public HttpResponseAbstractReader {
    Q_OBJECT

public:
    using HttpResponseAbstractReader::HttpResponseAbstractReader;

    void setDevice(QIODevice* device) override;
    // An end of -1 means the source's last byte. A window that cannot be set drops the source.
    bool setPartition(qint64 start, qint64 end = -1);
    qint64 writeTo(QIODevice* target, qint64 maxSize) override;
    bool atEnd() const override;

private:
    QPointer<QIODevice> m_source;
    qint64 m_sourceSize = 0;
    qint64 m_windowStart = -1;
    qint64 m_windowEnd = -1;
    QByteArray m_scratch;
};

// A reader over one device, copied through a partition reader.
class HttpResponseDeviceReader : public HttpResponseAbstractReader {
    Q_OBJECT

public:
    using HttpResponseAbstractReader::HttpResponseAbstractReader;

    void setDevice(QIODevice* device) override;

protected:
    QPointer<QIODevice> m_device;
    HttpResponsePartitionReader* m_partitionReader = nullptr;
};

// Status line and header block, formatted once.
class HttpResponseHeadersReader : public HttpResponseDeviceReader {
    Q_OBJECT

public:
    using HttpResponseDeviceReader::HttpResponseDeviceReader;

    bool open(HttpRequestContext* context);
    qint64 writeTo(QIODevice* target, qint64 maxSize) override;
    bool atEnd() const override;
};

class HttpResponseBodyReader : public HttpResponseDeviceReader {
    Q_OBJECT

public:
    using HttpResponseDeviceReader::HttpResponseDeviceReader;

    // Sets the response's length and range headers and picks the reader; null on failure.
    static HttpResponseBodyReader* create(HttpRequestContext* context, QObject* parent);

    virtual bool open(HttpRequestContext* context) = 0;
    // The body device still exists and is open.
    virtual bool isValid() const;
};

class HttpResponseEmptyBodyReader : public HttpResponseBodyReader {
    Q_OBJECT

public:
    using HttpResponseBodyReader::HttpResponseBodyReader;

    bool open(HttpRequestContext* context) override;
    qint64 writeTo(QIODevice*, qint64) override { return 0; }
    bool atEnd() const override { return true; }
    bool isValid() const override { return true; }
};

class HttpResponseContentBodyReader : public HttpResponseBodyReader {
    Q_OBJECT

public:
    using HttpResponseBodyReader::HttpResponseBodyReader;

    bool open(HttpRequestContext* context) override;
    qint64 writeTo(QIODevice* target, qint64 maxSize) override;
    bool atEnd() const override;

protected:
    // A range that could not be satisfied: the body is closed and nothing is sent.
    bool m_isUnsatisfiable = false;
    // The last byte position sent; -1 for the body's end.
    qint64 m_lastByte = -1;
};

// The body within one "bytes=first-last" range, or from "bytes=first-" to its end.
class HttpResponseRangeBodyReader : public HttpResponseContentBodyReader {
    Q_OBJECT

public:
    using HttpResponseContentBodyReader::HttpResponseContentBodyReader;

    // The first byte position when the request's range applies to the response, else -1; the
    // last byte position asked for, or -1 when the range runs to the end, into *lastByte.
    static qint64 rangeStart(HttpRequestContext* context, qint64* lastByte = nullptr);

    bool open(HttpRequestContext* context) override;
};

} // namespace http_server_core_impl

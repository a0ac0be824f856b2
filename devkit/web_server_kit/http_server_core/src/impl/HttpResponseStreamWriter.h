#pragma once

#include <QObject>
#include <QPointer>

class HttpRequestContext;
class QTcpSocket;

namespace http_server_core_impl {

class HttpResponseBodyReader;
class HttpResponseHeadersReader;

// Writes one response at a time in slices, each slice when the socket has sent the previous.
class HttpResponseStreamWriter : public QObject {
    Q_OBJECT

public:
    HttpResponseStreamWriter(QTcpSocket* socket, QObject* parent);

    // Takes the context over and starts writing; false when the response cannot be started. The
    // last response of its connection says that it closes.
    bool writeResponse(HttpRequestContext* context, bool isLast);
    void reset();
    bool isWriting() const { return m_context != nullptr; }

    Q_INVOKABLE qint64 write();

signals:
    void finished(bool keepAliveConnection);
    void error();

public slots:
    void onBytesWritten(qint64 bytes);

private:
    qint64 unwrittenBytes() const;
    bool isBodyDone() const;

    HttpRequestContext* m_context = nullptr;
    QPointer<QTcpSocket> m_socket;
    HttpResponseHeadersReader* m_headersReader = nullptr;
    HttpResponseBodyReader* m_bodyReader = nullptr;
    // A HEAD answer carries the GET answer's headers and no body.
    bool m_isBodyOmitted = false;
    // Whether the connection stays open after the response being written, as its headers say.
    bool m_isKeptAlive = false;
    int m_responseCount = 0;
};

} // namespace http_server_core_impl

#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class HttpRequest;
class HttpRequestContext;
class HttpServer;
class QTcpSocket;

namespace http_server_core_impl {

class HttpRequestStreamReader;
class HttpResponseStreamWriter;

// One connection: reads its requests, hands them out as contexts and writes their responses in
// request order, none before the commit of the changes it may tell of. Owns its socket: once the
// connection has ended, both go together, and an answer that comes in between is dropped.
class ServerSocketHandler : public QObject {
    Q_OBJECT

public:
    // Requests read ahead of their answers, beyond which reading waits.
    static constexpr int kMaxPendingRequests = 16;
    static constexpr qint64 kMaxBufferedInput = 1048576;

    ServerSocketHandler(QTcpSocket* socket, HttpServer* server);

signals:
    void httpRequestHead(HttpRequestContext* context);
    void httpRequest(HttpRequestContext* context);

private slots:
    void onHttpRequestStreamReaderHttpRequestHeadReady(HttpRequest* request);
    void onHttpRequestStreamReaderHttpRequestReady(HttpRequest* request);
    void onHttpResponseStreamWriterFinished(bool keepAliveConnection);
    void onHttpRequestContextResponseReady();
    void onHttpRequestStreamReaderError();
    void onHttpResponseStreamWriterError();
    void onSocketDisconnected();

private:
    void closeWhenIdle(int idleMs);
    // Whether a request handed out still waits for its answer to be written.
    bool hasOpenRequest() const;
    void writeNextResponse();
    // A response that waited for its turn's commit joins the ready ones.
    void releaseHeld(HttpRequestContext* context);
    void closeSocket();

    QPointer<HttpServer> m_server;
    QTcpSocket* m_socket;
    HttpRequestStreamReader* m_reader;
    HttpResponseStreamWriter* m_writer;
    // Contexts not yet written, in request order, and those of them whose response is ready.
    QList<QPointer<HttpRequestContext>> m_pending;
    QList<HttpRequestContext*> m_ready;
    // Responses sent while a transaction was open, waiting for its commit.
    QList<QPointer<HttpRequestContext>> m_held;
    // The context whose body is being read.
    QPointer<HttpRequestContext> m_reading;
    bool m_hasEnded = false;
};

} // namespace http_server_core_impl

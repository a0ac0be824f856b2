#pragma once

#include "SocketDelivery.h"

#include <QList>
#include <QObject>
#include <QPointer>

class GreenTimer;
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
// One timer keeps the connection's deadlines (HttpServer's limits): the idle time between
// requests, the time of a request head, a body's silence and whole time, a client that takes
// nothing, and the end of a lingering close.
class ServerSocketHandler : public QObject {
    Q_OBJECT

public:
    // Requests read ahead of their answers, beyond which reading waits.
    static constexpr int kMaxPendingRequests = 16;
    static constexpr qint64 kMaxBufferedInput = 1048576;
    // What a closing connection reads at once of the input it drops, and in all.
    static constexpr qint64 kDiscardBufferSize = 16384;
    static constexpr qint64 kMaxDiscardedBytes = 16 * 1048576;

    // requestStartedMs: when the first request began to come (GreenTimerContext::now), -1 for
    // when this handler first sees its bytes.
    ServerSocketHandler(QTcpSocket* socket, HttpServer* server, qint64 requestStartedMs = -1);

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
    enum class Deadline { None, Idle, Head, Body, WholeBody, Output, DeliveryCheck, Linger };

    // How often the client's acknowledgements are looked at while bytes wait for it, and while a
    // closing connection waits for them all to be acknowledged.
    static constexpr qint64 kDeliveryCheckMs = 5000;
    static constexpr qint64 kClosingDeliveryCheckMs = 250;

    // The earliest deadline of the connection as it stands now, and which one it is.
    qint64 nextDeadline(qint64 now, Deadline* kind);
    // Arms the timer for the next deadline when that comes before the one it is armed for.
    void watchDeadlines();
    void onDeadlineTimer();
    // Gives up the request being read: 408 when no answer is owed before it, and the
    // connection closes.
    void timeOutRequest(Deadline kind);
    // Drops the request whose body is being read, never to be answered.
    void dropReading();
    void onInputArrived();
    void onOutputTaken();
    qint64 unwrittenBytes() const;
    // Bytes the client has yet to take: in the socket and unacknowledged in the kernel.
    qint64 waitingBytes() const;
    // Whether bytes wait for the client, as far as it is known without asking the kernel.
    bool isOutputWaiting() const;
    // Notes whether the client acknowledged anything since the last look, and for a closing
    // connection whether it has acknowledged everything.
    void checkDelivery(qint64 now);
    bool isClosing() const { return m_closingSinceMs >= 0; }
    // In-memory answers ready behind the one being written.
    qint64 queuedAnswerBytes() const;
    // Whether a request handed out still waits for its answer to be written.
    bool hasOpenRequest() const;
    // Closes the connection as a stalled one when the answers queued hold too much.
    void limitQueuedAnswers();
    void writeNextResponse();
    // A response that waited for its turn's commit joins the ready ones.
    void releaseHeld(HttpRequestContext* context);
    // The commit it waited for failed: the client is told why when there is an explanation
    // (507 with its text), and the connection closes.
    void refuseHeld(HttpRequestContext* context, const QString& explanation);
    // Ends the connection cleanly: no request is read any more, what the client still sends is
    // dropped, the write side is shut once the answers have gone, and the socket closes when the
    // client closes too or the lingering time has passed.
    void closeSocket();
    void discardInput();
    // Shuts the write side once nothing waits in the socket.
    void endOutputWhenWritten();
    // At once, dropping whatever waits to be sent.
    void abortSocket();
    // The same with a reset, so that the kernel drops what it holds for a client that took nothing.
    void resetSocket();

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
    GreenTimer* m_deadlineTimer;
    int m_idleMs;
    // Times of the green timers' clock; -1 for none.
    qint64 m_armedDeadlineMs = -1;
    qint64 m_lastInputMs;
    // When the kernel last took bytes, and when the client was last seen to take any.
    qint64 m_lastOutputWrittenMs;
    qint64 m_lastOutputTakenMs;
    qint64 m_headStartedMs;
    // When the head of the request whose body is being read came.
    qint64 m_bodyStartedMs = -1;
    qint64 m_closingSinceMs = -1;
    qint64 m_discardedBytes = 0;
    qint64 m_deliveryCheckedMs;
    // When the client of a closing connection had acknowledged every byte.
    qint64 m_acknowledgedSinceMs = -1;
    socket_delivery::DeliveryProgress m_delivery;
    // Whether the system tells what the client acknowledged; else taken is what the kernel took.
    bool m_isDeliveryKnown = false;
    // An answer was written whole, and the client has not been seen to acknowledge all of it.
    bool m_isKernelHoldingOutput = false;
    bool m_isOutputEnded = false;
    bool m_hasWrittenLastAnswer = false;
    bool m_hasEnded = false;
};

} // namespace http_server_core_impl

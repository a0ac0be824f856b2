#pragma once

#include <QObject>

class HttpRequest;
class HttpRequestContext;
class HttpSession;
class HttpSessionPool;
class QTcpSocket;

// Serves HTTP/1.1 on sockets accepted elsewhere: every request comes out of httpRequestHead once its
// headers are read, then out of httpRequest once its body is; the receiver answers through the
// context's response.
class HttpServer : public QObject {
    Q_OBJECT

public:
    // A kept connection closes after this long without a byte either way while no request of it is
    // open, and after this many answers.
    static constexpr int kDefaultKeepAliveIdleMs = 60000;
    static constexpr int kDefaultMaxRequestsPerConnection = 1000;
    // A request head (request line and headers) must come whole within this from its first byte,
    // and a body may go this long without a byte while the server waits for it; otherwise the
    // request is answered 408 Request Timeout, when no earlier answer is still owed, and its
    // connection closes.
    static constexpr int kRequestTimeoutMs = 30000;
    static constexpr char kRequestTimeoutAnswer[]
        = "HTTP/1.1 408 Request Timeout\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
    // A body collected in memory (anything but a multipart upload, whose parts go to disk as they
    // come) must also come whole within kRequestTimeoutMs of its head and a second more for every
    // kLeastBodyBytesPerSecond bytes it declares, however steadily it trickles; it is given up as
    // above otherwise.
    static constexpr qint64 kLeastBodyBytesPerSecond = 8192;
    static constexpr qint64 wholeBodyTimeoutMs(qint64 length)
    {
        return kRequestTimeoutMs + length * 1000 / kLeastBodyBytesPerSecond;
    }
    // A client that takes none of the bytes waiting for it for this long loses its connection.
    // Taken means acknowledged by the client, not accepted by the kernel, which keeps at most
    // socket_delivery::kUnsentBytesInKernel unsent for it.
    static constexpr int kOutputStallTimeoutMs = 60000;
    // A connection the server ends shuts its write side once its last answer has gone, then reads
    // and drops whatever its client still sends until the client closes too, for at most this long
    // once the client has acknowledged every byte: closing with the client's bytes unread would
    // reset the connection, and the client could lose answers it has not read yet.
    static constexpr int kLingeringCloseMs = 2000;
    // Answers ready in memory behind the one being written, beyond which the connection is closed
    // as a stalled one.
    static constexpr qint64 kMaxQueuedAnswerBytes = 16 * 1048576;

    explicit HttpServer(QObject* parent = nullptr);

    HttpSessionPool* sessionPool() const { return m_sessionPool; }

    // For connections accepted from then on.
    void setKeepAliveLimits(int idleMs, int maxRequestsPerConnection);
    int keepAliveIdleMs() const { return m_keepAliveIdleMs; }
    int maxRequestsPerConnection() const { return m_maxRequestsPerConnection; }

    virtual HttpSession* createSession();
    virtual HttpRequestContext* createRequestContext(HttpRequest* request);

signals:
    // The request holds no body yet. A receiver that answers it here has its body left unread:
    // the request ends with that answer (no httpRequest follows), and when it has a body, the
    // connection closes after the answer, since its bytes cannot be told from the next request's.
    void httpRequestHead(HttpRequestContext* context);
    // The same context, its request with its body. The context stays the server's; the receiver
    // never deletes it.
    void httpRequest(HttpRequestContext* context);

public slots:
    // Takes the connected socket (plain or TLS) over.
    void handleIncomingConnection(QTcpSocket* socket);
    // The same for a socket whose first request began to come at that time of the green timers'
    // clock (GreenTimerContext::now), for whoever looked at its first bytes before: the request
    // head's time counts from there.
    void handleStartedConnection(QTcpSocket* socket, qint64 requestStartedMs);

private:
    HttpSessionPool* m_sessionPool;
    int m_keepAliveIdleMs = kDefaultKeepAliveIdleMs;
    int m_maxRequestsPerConnection = kDefaultMaxRequestsPerConnection;
};

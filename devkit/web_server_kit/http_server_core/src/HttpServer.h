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

private:
    HttpSessionPool* m_sessionPool;
    int m_keepAliveIdleMs = kDefaultKeepAliveIdleMs;
    int m_maxRequestsPerConnection = kDefaultMaxRequestsPerConnection;
};

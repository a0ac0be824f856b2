#pragma once

#include <QObject>

class HttpRequest;
class HttpRequestContext;
class HttpSession;
class HttpSessionPool;
class QTcpSocket;

// Serves HTTP/1.1 on sockets accepted elsewhere: every complete request comes out of httpRequest;
// the receiver answers through the context's response.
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
    // The context stays the server's; the receiver never deletes it.
    void httpRequest(HttpRequestContext* context);

public slots:
    // Takes the connected socket (plain or TLS) over.
    void handleIncomingConnection(QTcpSocket* socket);

private:
    HttpSessionPool* m_sessionPool;
    int m_keepAliveIdleMs = kDefaultKeepAliveIdleMs;
    int m_maxRequestsPerConnection = kDefaultMaxRequestsPerConnection;
};

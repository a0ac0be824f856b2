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
    explicit HttpServer(QObject* parent = nullptr);

    HttpSessionPool* sessionPool() const { return m_sessionPool; }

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
};

#pragma once

#include <QObject>

class HttpRequest;
class HttpResponse;
class HttpServer;

// One request with the response that answers it; the response's responseReady is passed on.
class HttpRequestContext : public QObject {
    Q_OBJECT

public:
    // Adopts the request and creates the response.
    HttpRequestContext(HttpServer* server, HttpRequest* request, QObject* parent = nullptr);

    HttpServer* server() const { return m_server; }
    HttpRequest* request() const { return m_request; }
    HttpResponse* response() const { return m_response; }

signals:
    void responseReady();

private:
    HttpServer* m_server;
    HttpRequest* m_request;
    HttpResponse* m_response;
};

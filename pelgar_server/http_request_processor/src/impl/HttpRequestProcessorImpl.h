#pragma once

#include "HttpRequestProcessor.h"

#include <QByteArray>
#include <QHash>

class HttpRequest;
class HttpRequestContext;
class HttpResponse;
class HttpServer;

namespace http_request_processor_impl {

struct JsonRouteEntry;
class SocketTypeDetector;
class UserAuthenticator;
class WebSocketServer;

// Sends the events WebSocket's handshakes to the WebSocket server and every other connection
// to the HTTP server; answers each HTTP request as a JSON call (paths under "/api/v") or a
// static web file. Everything is decided by the request's headers, before any of its body is
// read: a JSON call is admitted by its credentials and the body it declares and started once
// that body has come; all else is answered at once.
class HttpRequestProcessorImpl : public HttpRequestProcessor {
public:
    HttpRequestProcessorImpl(PelgarServer* server, NetworkMessageProcessor* networkMessageProcessor,
        const QString& webRootDir, QObject* parent);

    void processSocket(QTcpSocket* socket) override;

    void onHttpRequestHead(HttpRequestContext* context);
    void onHttpRequest(HttpRequestContext* context);

    // True when the path is one of the static kinds and has been answered.
    static bool serveStaticFile(HttpRequestContext* context, const QString& webRootDir);

private:
    // A JSON call admitted by its headers, waiting for its body.
    struct AdmittedCall {
        const JsonRouteEntry* entry = nullptr;
        qint64 userId = -1;
        QByteArray userSessionId;
    };

    // A null entry when the call has been answered instead.
    AdmittedCall admitJsonCall(const HttpRequest& request, HttpResponse* response) const;

    NetworkMessageProcessor* m_networkMessageProcessor;
    QString m_webRootDir;
    HttpServer* m_httpServer;
    UserAuthenticator* m_userAuthenticator;
    WebSocketServer* m_webSocketServer;
    SocketTypeDetector* m_socketTypeDetector;
    QHash<const HttpRequestContext*, AdmittedCall> m_admittedCalls;
};

} // namespace http_request_processor_impl

#pragma once

#include "HttpRequestProcessor.h"

class HttpRequestContext;
class HttpServer;

namespace http_request_processor_impl {

class SocketTypeDetector;
class UserAuthenticator;
class WebSocketServer;

// Sends the events WebSocket's handshakes to the WebSocket server and every other connection
// to the HTTP server; answers each HTTP request as a JSON call (paths under "/api/v") or a
// static web file.
class HttpRequestProcessorImpl : public HttpRequestProcessor {
public:
    HttpRequestProcessorImpl(PelgarServer* server, NetworkMessageProcessor* networkMessageProcessor,
        const QString& webRootDir, QObject* parent);

    void processSocket(QTcpSocket* socket) override;

    void onHttpRequest(HttpRequestContext* context);
    void routeJsonRequest(HttpRequestContext* context);

    // True when the path is one of the static kinds and has been answered.
    static bool serveStaticFile(HttpRequestContext* context, const QString& webRootDir);

private:
    NetworkMessageProcessor* m_networkMessageProcessor;
    QString m_webRootDir;
    HttpServer* m_httpServer;
    UserAuthenticator* m_userAuthenticator;
    WebSocketServer* m_webSocketServer;
    SocketTypeDetector* m_socketTypeDetector;
};

} // namespace http_request_processor_impl

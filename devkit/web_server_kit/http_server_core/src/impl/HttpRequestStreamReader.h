#pragma once

#include "HttpRequestData.h"

#include <QObject>

#include <memory>

class HttpRequest;
class QIODevice;

namespace http_server_core_impl {

class HttpContentAbstractReader;
class HttpContentAbstractBodyReader;

// Reads the requests of one connection one after another: request line, headers, then the body
// reader the headers call for.
class HttpRequestStreamReader : public QObject {
    Q_OBJECT

public:
    HttpRequestStreamReader(QIODevice* socket, QObject* parent);
    ~HttpRequestStreamReader() override;

    HttpRequestData& data() { return *m_data; }
    void reset();
    // Null when the headers ask for a body this server does not take.
    HttpContentAbstractBodyReader* createBodyReader();

    // While paused no request is read; bytes wait on the socket.
    void setPaused(bool isPaused);

signals:
    // The receiver owns the request.
    void httpRequestReady(HttpRequest* request);
    void error();

public slots:
    void onTcpSocketReadyRead();

private:
    bool readCurrent();
    void fail();
    void scheduleRead();

    QIODevice* m_socket;
    std::unique_ptr<HttpRequestData> m_data;
    std::unique_ptr<HttpContentAbstractReader> m_reader;
    bool m_isPaused = false;
};

} // namespace http_server_core_impl

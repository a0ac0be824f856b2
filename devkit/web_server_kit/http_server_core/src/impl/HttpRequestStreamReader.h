#pragma once

#include "HttpRequestData.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class HttpRequest;
class QIODevice;

namespace http_server_core_impl {

class HttpContentAbstractReader;
class HttpContentAbstractBodyReader;

// Reads the requests of one connection one after another: request line, headers, then the body
// reader the headers call for. A request is handed out by its headers before its body is read.
class HttpRequestStreamReader : public QObject {
    Q_OBJECT

public:
    // Where the reading of the connection's requests stands.
    enum class Stage {
        // Nothing of the next request has come.
        BetweenRequests,
        // Bytes of a request line or header block have come; the head is not yet whole.
        Head,
        // The body of a request handed out by its headers is being read.
        Body,
        // Nothing more is read.
        Stopped,
    };

    HttpRequestStreamReader(QIODevice* socket, QObject* parent);
    ~HttpRequestStreamReader() override;

    HttpRequestData& data() { return *m_data; }
    void reset();
    // Null, with the failure noted, when the headers ask for a body this server does not take.
    HttpContentAbstractBodyReader* createBodyReader();
    // Why the last error() came: the status of the refusal and its text.
    int failureStatusCode() const { return m_failureStatusCode; }
    const QString& failureText() const { return m_failureText; }

    // While paused no request is read; bytes wait on the socket.
    void setPaused(bool isPaused);
    bool isPaused() const { return m_isPaused; }
    Stage stage() const;
    // The declared length of the body being read when it is collected in memory (anything but a
    // multipart upload, whose parts are spooled to disk); -1 otherwise.
    qint64 heldBodyLength() const;
    // The body of the request handed out by its headers is not read. A request without one ends
    // there and the next is read; after one with a body, nothing more is read (stopped): its
    // bytes cannot be told from the next request's. Any part spooled so far goes.
    void refuseBody();
    // Also while a read that refused a body has not yet let go of it.
    bool isStopped() const;
    // The request being read goes with whatever of it has come, spooled parts included, and
    // nothing more is read.
    void abandon();

signals:
    // Without its body yet. The request stays the reader's (its child) unless the receiver takes
    // it over by parenting it elsewhere; one left to the reader goes when its reading ends.
    void httpRequestHeadReady(HttpRequest* request);
    // The same request with its body stored; one still the reader's now belongs to the receiver.
    // Not after a refused body.
    void httpRequestReady(HttpRequest* request);
    void error();

public slots:
    void onTcpSocketReadyRead();

private:
    void readRequest();
    bool readCurrent();
    void fail(int statusCode, const QString& text);
    void noteFailure(int statusCode, const QString& text);
    void scheduleRead();
    void endRefusedRequest();
    void dropRequest();

    QIODevice* m_socket;
    std::unique_ptr<HttpRequestData> m_data;
    // Null once stopped.
    std::unique_ptr<HttpContentAbstractReader> m_reader;
    // Handed out by its headers, its body not yet read.
    QPointer<HttpRequest> m_request;
    bool m_isPaused = false;
    bool m_isReading = false;
    bool m_isBodyRefused = false;
    int m_failureStatusCode = 400;
    QString m_failureText;
};

} // namespace http_server_core_impl

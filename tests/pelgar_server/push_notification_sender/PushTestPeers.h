#pragma once

#include "EventLoopWait.h"
#include "TestPeerSupport.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>

#include <memory>

// One request as a peer received it.
struct RecordedRequest {
    QString httpVersion;
    QString method;
    QString path;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // The value of the first header of that (lower-case) name; empty when absent.
    QByteArray header(const QByteArray& name) const;
    QList<QByteArray> headerNames() const;
};

// A TLS peer on 127.0.0.1 run by the distribution's Python: an HTTPS/1.1 stand-in for the
// push-token service or an HTTP/2 stand-in for the push services. It records every request and
// answers with the status and body last set. Started at construction, so that several start
// side by side; stopped when destroyed.
class TestPushPeer {
public:
    // The last one ends each connection with a GOAWAY after a hundred answers, refusing the
    // streams above the last it answered unprocessed.
    enum Kind { TokenService, Http2Service, Http2ServiceWithGoaway };

    TestPushPeer(Kind kind, const TestCertificateAuthority& authority);
    ~TestPushPeer();
    TestPushPeer(const TestPushPeer&) = delete;
    TestPushPeer& operator=(const TestPushPeer&) = delete;

    // Both wait for the peer to listen, the first time.
    bool isRunning() const { return port() != 0; }
    // "https://127.0.0.1:<port>".
    QString address() const;

    void setAnswer(int status, const QByteArray& body);
    QList<RecordedRequest> requests() const;
    // Runs the event loop until that many requests have arrived; false on time-out.
    bool waitForRequests(int count, int timeoutMs = kGenerousWaitMs) const;
    void clearRequests();
    // What the peer wrote to its error output.
    QByteArray diagnostics() const;

private:
    quint16 port() const;

    QString m_dir;
    std::unique_ptr<QProcess> m_process;
    mutable quint16 m_port = 0;
    mutable bool m_hasFailed = false;
};

// An address on 127.0.0.1 where nothing listens.
QString closedLocalAddress();

#include "WebSocketConnection.h"

#include "GreenTimer.h"
#include "GreenTimerContext.h"
#include "LogRateLimiter.h"
#include "PelgarServer.h"
#include "UserSession.h"
#include "UserSessionPool.h"

#include <QDebug>
#include <QTimer>
#include <QWebSocket>

#include <algorithm>
#include <limits>

namespace http_request_processor_impl {

namespace {

// Any client can provoke these lines, and many channels may go at once: one limiter per line for
// all channels (they all live on the main thread).
LogRateLimiter g_overfullLog;
LogRateLimiter g_stalledLog;
LogRateLimiter g_silentLog;

} // namespace

WebSocketConnection::WebSocketConnection(QWebSocket* webSocket, UserSession* userSession, QObject* parent)
    : QObject(parent)
    , m_webSocket(webSocket)
    , m_userSession(userSession)
{
    connect(webSocket, &QWebSocket::disconnected, this, &WebSocketConnection::disconnected);
    userSession->server()->userSessionPool()->holdUserSession(userSession);

    // Its frames and pongs tell that the client is there; the library answers the client's own
    // pings without a word, and a client that pings answers ours as well.
    connect(webSocket, &QWebSocket::pong, this, &WebSocketConnection::noteHeard);
    connect(webSocket, &QWebSocket::textFrameReceived, this, &WebSocketConnection::noteHeard);
    connect(webSocket, &QWebSocket::binaryFrameReceived, this, &WebSocketConnection::noteHeard);
    connect(webSocket, &QWebSocket::bytesWritten, this, [this] {
        m_lastTakenMsec = GreenTimerContext::now();
        feedSocket();
    });
    const qint64 now = GreenTimerContext::now();
    m_lastHeardMsec = now;
    m_lastTakenMsec = now;
    m_watchTimer = new GreenTimer(this);
    m_watchTimer->setSingleShot(true);
    connect(m_watchTimer, &GreenTimer::timeout, this, &WebSocketConnection::onWatchTimeout);
    m_watchTimer->start(kPingIntervalMsec);
}

WebSocketConnection::~WebSocketConnection()
{
    if (m_userSession != nullptr) {
        m_userSession->server()->userSessionPool()->releaseUserSession(m_userSession);
    }
}

void WebSocketConnection::closeWebSocket()
{
    if (m_webSocket != nullptr) {
        // The close frame goes behind the events that wait, as it would have without the queue.
        feedSocket(std::numeric_limits<qint64>::max());
        m_webSocket->close(QWebSocketProtocol::CloseCodeNormal, QString());
        // A client that never completes the closing handshake does not keep the socket.
        QTimer::singleShot(kCloseTimeoutMs, m_webSocket, &QWebSocket::abort);
    }
}

bool WebSocketConnection::isReceiving() const
{
    return m_userSession != nullptr && isOpen();
}

bool WebSocketConnection::enqueue(const QList<QByteArray>& frames)
{
    if (!isOpen()) {
        return false;
    }
    for (const QByteArray& frame : frames) {
        m_queue.append(frame);
        m_queueBytes += frame.size();
    }
    closeIfOverfull();
    if (m_isFeedWanted || !isOpen()) {
        return false;
    }
    m_isFeedWanted = true;
    return true;
}

void WebSocketConnection::feedQueued()
{
    m_isFeedWanted = false;
    feedSocket();
}

void WebSocketConnection::holdForCommit(qint64 bytes)
{
    m_heldBytes += bytes;
    closeIfOverfull();
}

void WebSocketConnection::feedSocket(qint64 mark)
{
    while (!m_queue.isEmpty() && isOpen() && m_webSocket->bytesToWrite() < mark) {
        if (m_webSocket->bytesToWrite() == 0) {
            // The stall is counted from the first byte that waits.
            m_lastTakenMsec = GreenTimerContext::now();
        }
        const QByteArray frame = m_queue.takeFirst();
        m_queueBytes -= frame.size();
        m_webSocket->sendTextMessage(QString::fromUtf8(frame));
    }
    if (m_queue.isEmpty() && m_queue.capacity() > 0) {
        // An idle channel keeps nothing of a backlog.
        m_queue = QList<QByteArray>();
    }
}

void WebSocketConnection::closeIfOverfull()
{
    const qint64 queued = m_heldBytes + waitingBytes();
    if (queued <= kMaxQueuedBytes || !isOpen()) {
        return;
    }
    g_overfullLog.passLine(QtWarningMsg, [queued](QDebug& line) {
        line << "An events channel has" << queued << "bytes waiting for its client, over its bound of"
             << kMaxQueuedBytes << "bytes; closing the connection.";
    });
    abortWebSocket();
}

void WebSocketConnection::noteHeard()
{
    m_lastHeardMsec = GreenTimerContext::now();
    m_isAwaitingPong = false;
}

void WebSocketConnection::onWatchTimeout()
{
    if (!isOpen()) {
        return;
    }
    const qint64 now = GreenTimerContext::now();
    const qint64 waiting = waitingBytes();
    if (waiting > 0 && now - m_lastTakenMsec >= kStallTimeoutMsec) {
        g_stalledLog.passLine(QtWarningMsg, [waiting](QDebug& line) {
            line << "The client has taken none of its" << waiting << "waiting bytes for" << kStallTimeoutMsec / 1000
                 << "s; closing the connection.";
        });
        abortWebSocket();
        return;
    }
    if (m_isAwaitingPong && now - m_pingSentMsec >= kPingIntervalMsec) {
        if (waiting == 0) {
            g_silentLog.passLine(QtWarningMsg, [](QDebug& line) {
                line << "An events channel has not answered a ping for" << kPingIntervalMsec / 1000
                     << "s; closing the connection.";
            });
            abortWebSocket();
            return;
        }
        // The ping may still wait behind what the client is taking: its time runs from now on.
        m_pingSentMsec = now;
    }
    if (!m_isAwaitingPong && now - m_lastHeardMsec >= kPingIntervalMsec) {
        m_webSocket->ping();
        m_isAwaitingPong = true;
        m_pingSentMsec = now;
    }
    qint64 deadline = m_isAwaitingPong ? m_pingSentMsec + kPingIntervalMsec : m_lastHeardMsec + kPingIntervalMsec;
    if (waitingBytes() > 0) {
        deadline = std::min(deadline, m_lastTakenMsec + kStallTimeoutMsec);
    }
    m_watchTimer->start(std::max<qint64>(deadline - now, 0));
}

bool WebSocketConnection::isOpen() const
{
    return m_webSocket != nullptr && m_webSocket->state() == QAbstractSocket::ConnectedState;
}

qint64 WebSocketConnection::waitingBytes() const
{
    return m_queueBytes + (m_webSocket != nullptr ? m_webSocket->bytesToWrite() : 0);
}

void WebSocketConnection::abortWebSocket()
{
    m_watchTimer->stop();
    m_queue = QList<QByteArray>();
    m_queueBytes = 0;
    if (m_webSocket != nullptr) {
        m_webSocket->abort();
    }
}

} // namespace http_request_processor_impl

#include "WebSocketConnection.h"

#include "EventsChannelWorker.h"
#include "LogRateLimiter.h"
#include "PelgarServer.h"
#include "TcpSocketWorkerThread.h"
#include "UserSession.h"
#include "UserSessionPool.h"

#include <QDebug>
#include <QTcpSocket>
#include <QWebSocket>

namespace http_request_processor_impl {

namespace {

// Any client can provoke this line, and many channels may go at once: one limiter for all.
LogRateLimiter g_overfullLog;

} // namespace

using tcp_connection_impl::TcpSocketWorkerThread;

WebSocketConnection::WebSocketConnection(
    QWebSocket* webSocket, QTcpSocket* socket, UserSession* userSession, QObject* parent)
    : QObject(parent)
    , m_userSession(userSession)
    , m_ledger(std::make_shared<EventsChannelLedger>())
    , m_thread(TcpSocketWorkerThread::randomThread())
{
    userSession->server()->userSessionPool()->holdUserSession(userSession);
    connect(userSession, &QObject::destroyed, this, &WebSocketConnection::closeWebSocket);
    auto* worker = new EventsChannelWorker(webSocket, socket, m_ledger);
    m_serial = worker->serial();
    // Emitted on the worker's thread: queued to this one, and dropped with this object.
    connect(worker, &EventsChannelWorker::disconnected, this, &WebSocketConnection::onDisconnected);
    // Queued before the move, which takes it along: nothing on that thread sees the worker before.
    QMetaObject::invokeMethod(worker, &EventsChannelWorker::initialize, Qt::QueuedConnection);
    // The worker, its WebSocket and their socket move at once. From here on they are reached only
    // by calls queued to their thread (by serial) and heard of by the queued signal: none of them
    // is touched here again.
    m_thread->adopt(worker);
}

WebSocketConnection::~WebSocketConnection()
{
    if (m_userSession != nullptr) {
        m_userSession->server()->userSessionPool()->releaseUserSession(m_userSession);
    }
    // Gone already when its socket closed; else the socket goes with it.
    if (!m_hasDisconnected) {
        m_thread->post([serial = m_serial] { EventsChannelWorker::drop(serial); });
    }
}

void WebSocketConnection::closeWebSocket()
{
    if (!m_isOpen) {
        return;
    }
    m_isOpen = false;
    m_thread->post([serial = m_serial] { EventsChannelWorker::close(serial); });
}

bool WebSocketConnection::admit(qint64 bytes)
{
    if (!m_isOpen) {
        return false;
    }
    m_ledger->addHandedBytes(bytes);
    closeIfOverfull();
    if (!m_isOpen) {
        m_ledger->addHandedBytes(-bytes);
        return false;
    }
    return true;
}

void WebSocketConnection::closeIfOverfull()
{
    const qint64 queued = m_ledger->waitingBytes();
    if (queued <= kMaxQueuedBytes || !m_isOpen) {
        return;
    }
    endWebSocket(EventsChannelEnd::Overfull, queued);
}

void WebSocketConnection::endWebSocket(EventsChannelEnd why, qint64 waitingBytes)
{
    // A channel that is closing normally ends at once as well.
    if (m_hasDisconnected) {
        return;
    }
    if (why == EventsChannelEnd::Overfull && m_isOpen) {
        g_overfullLog.passLine(QtWarningMsg, [waitingBytes](QDebug& line) {
            line << "An events channel has" << waitingBytes << "bytes waiting for its client, over its bound of"
                 << kMaxQueuedBytes << "bytes; closing the connection.";
        });
    }
    m_isOpen = false;
    m_thread->post([serial = m_serial, why] { EventsChannelWorker::end(serial, why); });
}

void WebSocketConnection::onDisconnected()
{
    m_isOpen = false;
    m_hasDisconnected = true;
    emit disconnected();
}

} // namespace http_request_processor_impl

#include "WebSocketConnection.h"

#include "CommitGate.h"
#include "Engine.h"
#include "PelgarServer.h"
#include "UserSession.h"
#include "UserSessionPool.h"

#include <QTimer>
#include <QWebSocket>

namespace http_request_processor_impl {

WebSocketConnection::WebSocketConnection(QWebSocket* webSocket, UserSession* userSession, QObject* parent)
    : QObject(parent)
    , m_webSocket(webSocket)
    , m_userSession(userSession)
    , m_eventFactory(userSession)
{
    connect(webSocket, &QWebSocket::disconnected, this, &WebSocketConnection::disconnected);
    connect(userSession->server()->engine(), &Engine::engineEvent, this, &WebSocketConnection::onEngineEvent);
    userSession->server()->userSessionPool()->holdUserSession(userSession);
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
        m_webSocket->close(QWebSocketProtocol::CloseCodeNormal, QString());
        // A client that never completes the closing handshake does not keep the socket.
        QTimer::singleShot(kCloseTimeoutMs, m_webSocket, &QWebSocket::abort);
    }
}

void WebSocketConnection::onEngineEvent(const EngineEvent& event)
{
    if (m_userSession == nullptr || m_webSocket == nullptr) {
        return;
    }
    QStringList frames;
    for (const JsonEvent& jsonEvent : m_eventFactory.createJsonEvents(event)) {
        frames.append(jsonEvent.toJsonText());
    }
    if (frames.isEmpty()) {
        return;
    }
    // The event tells of changes that may not be on disk yet: its frames wait for the commit,
    // as native events do, and a failed commit drops the channel so that the client reloads.
    const QPointer<QWebSocket> socket = m_webSocket;
    CommitGate::instance().hold(
        [socket, frames] {
            for (const QString& frame : frames) {
                if (socket == nullptr) {
                    return;
                }
                socket->sendTextMessage(frame);
            }
        },
        [socket] {
            if (socket != nullptr) {
                socket->abort();
            }
        });
}

} // namespace http_request_processor_impl

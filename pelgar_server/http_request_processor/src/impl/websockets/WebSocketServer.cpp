#include "WebSocketServer.h"

#include "ByteArrayUtil.h"
#include "PelgarServer.h"
#include "TlsSocket.h"
#include "UserSession.h"
#include "UserSessionPool.h"
#include "WebSocketConnection.h"
#include "impl/OriginCheck.h"
#include "impl/PelgarUserSessionIdCookie.h"

#include <QDebug>
#include <QNetworkCookie>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>

namespace http_request_processor_impl {

WebSocketServer::WebSocketServer(PelgarServer* server, QObject* parent)
    : QWebSocketServer(QStringLiteral("Pelgar WebSocket Server"), QWebSocketServer::SecureMode, parent)
    , m_server(server)
{
    connect(this, &QWebSocketServer::newConnection, this, &WebSocketServer::onNewConnection);
}

void WebSocketServer::handleSocket(QTcpSocket* socket)
{
    socket->setParent(this);
    auto* timer = new QTimer(socket);
    timer->setObjectName(QStringLiteral("handshakeGate"));
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, socket, &QTcpSocket::abort);
    connect(socket, &QTcpSocket::readyRead, timer, [this, socket] { examineHandshake(socket); });
    connect(socket, &QTcpSocket::disconnected, timer, [socket] { socket->deleteLater(); });
    timer->start(kHandshakeTimeoutMs);
    examineHandshake(socket);
}

void WebSocketServer::examineHandshake(QTcpSocket* socket)
{
    const QByteArray head = peekSocketInput(socket, kMaxHandshakeSize);
    const qsizetype end = head.indexOf("\r\n\r\n");
    if (end < 0) {
        if (head.size() >= kMaxHandshakeSize) {
            socket->abort();
        }
        return;
    }
    // The gate is done with the socket either way.
    delete socket->findChild<QTimer*>(QStringLiteral("handshakeGate"), Qt::FindDirectChildrenOnly);
    const QList<QByteArray> lines = head.left(end).split('\n');
    const QString origin = headerOfRequestLines(lines, "Origin");
    const QString host = headerOfRequestLines(lines, "Host");
    if (isCrossOrigin(origin, host, isEncryptedSocket(socket))) {
        qWarning() << "WebSocket handshake from another origin refused:" << origin;
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        socket->write("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
        return;
    }
    handleConnection(socket);
}

void WebSocketServer::onNewConnection()
{
    QWebSocket* webSocket = nextPendingConnection();
    if (webSocket == nullptr) {
        return;
    }
    // The library leaves its sockets to the server: each is freed once it has closed, or at once
    // when its client left during the handshake, since then no close is ever heard of it.
    if (webSocket->state() == QAbstractSocket::UnconnectedState) {
        webSocket->deleteLater();
        return;
    }
    connect(webSocket, &QWebSocket::disconnected, webSocket, &QObject::deleteLater);
    UserSession* session = authenticate(webSocket);
    if (session == nullptr) {
        refuse(webSocket, QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("Authentication failed"));
        return;
    }
    const qint64 userId = session->userId();
    int& channels = m_channelCounts[userId];
    if (channels >= kMaxChannelsPerAccount) {
        m_refusedChannelLog.passLine(QtWarningMsg, [userId, channels](QDebug& line) {
            line << "Refused another events channel of user" << userId << "with" << channels << "open already.";
        });
        refuse(webSocket, QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("Too many events channels"));
        return;
    }
    ++channels;
    auto* connection = new WebSocketConnection(webSocket, session, this);
    connect(connection, &WebSocketConnection::disconnected, this, [this, connection, userId] {
        if (!m_connections.remove(connection)) {
            return;
        }
        if (--m_channelCounts[userId] <= 0) {
            m_channelCounts.remove(userId);
        }
        connection->deleteLater();
    });
    connect(session, &QObject::destroyed, connection, &WebSocketConnection::closeWebSocket);
    m_connections.insert(connection);
}

void WebSocketServer::refuse(QWebSocket* webSocket, QWebSocketProtocol::CloseCode code, const QString& reason)
{
    webSocket->close(code, reason);
    // A client that never completes the closing handshake does not keep the socket.
    QTimer::singleShot(kHandshakeTimeoutMs, webSocket, &QWebSocket::abort);
}

UserSession* WebSocketServer::authenticate(QWebSocket* webSocket) const
{
    const auto cookies = webSocket->request().header(QNetworkRequest::CookieHeader).value<QList<QNetworkCookie>>();
    for (const QNetworkCookie& cookie : cookies) {
        if (cookie.name() != kPelgarUserSessionIdCookieName.toUtf8()) {
            continue;
        }
        QByteArray userSessionId;
        if (!ByteArrayUtil::fromHex(cookie.value(), &userSessionId)) {
            qWarning() << "Cannot parse userSessionIdHex: a malformed session cookie";
            return nullptr;
        }
        if (UserSession* session = m_server->userSessionPool()->findByUserSessionId(userSessionId)) {
            return session;
        }
    }
    return nullptr;
}

} // namespace http_request_processor_impl

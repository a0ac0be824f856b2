#include "WebSocketServer.h"

#include "ByteArrayUtil.h"
#include "CommitGate.h"
#include "Engine.h"
#include "EventsChannelsBacklog.h"
#include "JsonEventFactory.h"
#include "PelgarServer.h"
#include "RoomsDisplayNamesWatcher.h"
#include "TcpSocketWorkerThread.h"
#include "TextMessageEngine.h"
#include "TlsSocket.h"
#include "UserSession.h"
#include "UserSessionPool.h"
#include "WebSocketConnection.h"
#include "handlers/messages/RoomSlices.h"
#include "impl/JsonResponse.h"
#include "impl/OriginCheck.h"
#include "impl/PelgarUserSessionIdCookie.h"

#include <QDebug>
#include <QHostAddress>
#include <QNetworkCookie>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <QTimer>
#include <QVarLengthArray>
#include <QWebSocket>

#include <algorithm>
#include <memory>
#include <vector>

namespace http_request_processor_impl {

namespace {

// Tells a connection among those open: both ends' addresses and ports.
template <typename Socket> QByteArray connectionKey(const Socket& socket)
{
    return socket.peerAddress().toString().toLatin1() + ' ' + QByteArray::number(socket.peerPort()) + ' '
        + socket.localAddress().toString().toLatin1() + ' ' + QByteArray::number(socket.localPort());
}

} // namespace

using tcp_connection_impl::TcpSocketWorkerThread;

WebSocketServer::WebSocketServer(PelgarServer* server, QObject* parent)
    : QWebSocketServer(QStringLiteral("Pelgar WebSocket Server"), QWebSocketServer::SecureMode, parent)
    , m_server(server)
{
    connect(this, &QWebSocketServer::newConnection, this, &WebSocketServer::onNewConnection);
    // The display names watch the engine's events as well, and their changes must be in before a
    // room is built of them.
    RoomsDisplayNamesWatcher::instance(server->engine());
    connect(server->engine(), &Engine::engineEvent, this, &WebSocketServer::onEngineEvent);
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
        REDUV_LIMITED_WARNING() << "WebSocket handshake from another origin refused:" << origin;
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        socket->write("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
        return;
    }
    const QByteArray key = connectionKey(*socket);
    m_upgradingSockets.insert(key, socket);
    connect(socket, &QObject::destroyed, this, [this, key, socket] {
        const auto found = m_upgradingSockets.constFind(key);
        if (found != m_upgradingSockets.cend() && found.value() == socket) {
            m_upgradingSockets.erase(found);
        }
    });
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
    QTcpSocket* const socket = m_upgradingSockets.take(connectionKey(*webSocket));
    if (socket == nullptr) {
        REDUV_LIMITED_WARNING() << "An events channel's socket was not found; closing the connection.";
        refuse(webSocket, QWebSocketProtocol::CloseCodeBadOperation, QStringLiteral("The server lost the channel"));
        return;
    }
    // Whatever ties the socket to this server goes with its upgrade, the library's own close
    // handler among them: that one asks sender(), a walk over every socket still tied to the
    // server, and would free the socket under its channel.
    disconnect(socket, nullptr, this, nullptr);
    m_outgoingFrameSize = qint64(webSocket->outgoingFrameSize());
    UserSession* session = authenticate(webSocket);
    if (session == nullptr) {
        m_unauthenticatedChannelLog.passLine(QtWarningMsg,
            [](QDebug& line) { line << "Refused an events channel without a live session; closing the connection."; });
        refuse(webSocket, QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("Authentication failed"));
        return;
    }
    const qint64 userId = session->userId();
    const qsizetype channels = m_channelsByUser.value(userId).size();
    if (channels >= kMaxChannelsPerAccount) {
        m_refusedChannelLog.passLine(QtWarningMsg, [userId, channels](QDebug& line) {
            line << "Refused another events channel of user" << userId << "with" << channels << "open already.";
        });
        refuse(webSocket, QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("Too many events channels"));
        return;
    }
    // Its channel frees it from now on, on the channel's thread; a socket that frees itself at its
    // close would go before the WebSocket on it.
    disconnect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    auto* connection = new WebSocketConnection(webSocket, socket, session, this);
    m_channelsByUser[userId].append(connection);
    connect(connection, &WebSocketConnection::disconnected, this,
        [this, connection, userId] { forget(connection, userId); });
    m_connections.insert(connection);
}

void WebSocketServer::forget(WebSocketConnection* connection, qint64 userId)
{
    if (!m_connections.remove(connection)) {
        return;
    }
    const auto found = m_channelsByUser.find(userId);
    if (found != m_channelsByUser.end()) {
        found->removeOne(connection);
        if (found->isEmpty()) {
            m_channelsByUser.erase(found);
        }
    }
    connection->deleteLater();
}

void WebSocketServer::onEngineEvent(const EngineEvent& event)
{
    if (m_channelsByUser.isEmpty()) {
        return;
    }
    JsonEventFactory factory(m_server->engine(), event);
    const QList<qint64>& audience = factory.audience();
    if (audience.isEmpty()) {
        return;
    }
    // A frame that several users see alike is made into its message's bytes once. Kept with its
    // payload, whose storage therefore stays its own for the event.
    QHash<const char*, std::pair<QByteArray, EventsChannelFrame>> made;
    // The users with a channel that still takes events, and their channels.
    QList<qint64> recipientIds;
    QList<const QList<WebSocketConnection*>*> recipientChannels;
    const auto consider = [&](qint64 userId, const QList<WebSocketConnection*>& connections) {
        if (std::any_of(connections.cbegin(), connections.cend(),
                [](const WebSocketConnection* connection) { return connection->isReceiving(); })) {
            recipientIds.append(userId);
            recipientChannels.append(&connections);
        }
    };
    // A user whose payloads are all the shared ones of the user before (in a large room, most
    // members) takes that user's frames as they are. Only shared payloads are remembered: those
    // stay in `made` for the event, so no other payload can come to lie at their addresses.
    QVarLengthArray<const char*, 4> lastPayloads;
    QList<EventsChannelFrame> frames;
    qint64 bytes = 0;
    const auto makeFrames = [&](QList<QByteArray>& payloads) {
        lastPayloads.clear();
        frames.clear();
        frames.reserve(payloads.size());
        bytes = 0;
        bool isShared = true;
        for (QByteArray& payload : payloads) {
            bytes += payload.size();
            // A payload nobody else holds was written for this user alone (the room as the user
            // sees it): nothing to share, and not worth keeping for the event.
            if (payload.isDetached()) {
                isShared = false;
                frames.append(makeTextFrame(std::move(payload), m_outgoingFrameSize));
                continue;
            }
            auto found = made.find(payload.constData());
            if (found == made.end()) {
                found = made.insert(
                    payload.constData(), std::make_pair(payload, makeTextFrame(payload, m_outgoingFrameSize)));
            }
            lastPayloads.append(payload.constData());
            frames.append(found->second);
        }
        if (!isShared) {
            lastPayloads.clear();
        }
    };
    const auto reach = [&](qint64 userId, const QList<WebSocketConnection*>& connections) {
        QList<DeferredRoomFrame> deferred;
        QList<QByteArray> payloads = factory.framesFor(userId, &deferred);
        if (payloads.isEmpty()) {
            return;
        }
        // A room frame whose count is not read yet waits, and whatever follows it for the user;
        // the frames ahead of it go now.
        const bool isWaiting = m_waitingByUser.contains(userId);
        if (isWaiting || !deferred.isEmpty()) {
            const qsizetype ahead = isWaiting ? 0 : deferred.first().index;
            WaitingDelivery delivery;
            delivery.payloads = payloads.mid(ahead);
            delivery.deferred = deferred;
            for (DeferredRoomFrame& frame : delivery.deferred) {
                frame.index -= ahead;
            }
            for (WebSocketConnection* connection : connections) {
                if (connection->isReceiving()) {
                    delivery.connections.append(connection);
                }
            }
            await(userId, std::move(delivery));
            payloads.resize(ahead);
            lastPayloads.clear();
            if (payloads.isEmpty()) {
                return;
            }
            makeFrames(payloads);
            for (WebSocketConnection* connection : connections) {
                if (connection->isReceiving()) {
                    deliver(connection, frames, bytes);
                }
            }
            // These frames are not all of the user's: no one takes them as they are.
            lastPayloads.clear();
            return;
        }
        const bool isAsBefore = payloads.size() == lastPayloads.size()
            && std::equal(payloads.cbegin(), payloads.cend(), lastPayloads.cbegin(),
                [](const QByteArray& payload, const char* last) { return payload.constData() == last; });
        if (!isAsBefore) {
            makeFrames(payloads);
        }
        for (WebSocketConnection* connection : connections) {
            if (connection->isReceiving()) {
                deliver(connection, frames, bytes);
            }
        }
    };
    // Whichever is fewer is walked: the users the event may concern, or those with channels.
    if (audience.size() <= m_channelsByUser.size()) {
        for (const qint64 userId : audience) {
            const auto found = m_channelsByUser.constFind(userId);
            if (found != m_channelsByUser.cend()) {
                consider(userId, *found);
            }
        }
    } else {
        for (auto it = m_channelsByUser.cbegin(); it != m_channelsByUser.cend(); ++it) {
            if (std::binary_search(audience.cbegin(), audience.cend(), it.key())) {
                consider(it.key(), it.value());
            }
        }
    }
    factory.expectRecipients(recipientIds);
    for (qsizetype i = 0; i < recipientIds.size(); ++i) {
        reach(recipientIds.at(i), *recipientChannels.at(i));
    }
    dispatchBatches();
    readAwaitedCounts();
}

void WebSocketServer::dispatchBatches()
{
    if (m_batches.isEmpty()) {
        return;
    }
    if (!CommitGate::instance().isHolding()) {
        sendBatches();
        return;
    }
    // The event tells of changes that may not be on disk yet: its frames wait for the commit, as
    // native events do, counted meanwhile against their channels' bounds, and a failed commit
    // drops the channels so that their clients reload. The batches name channels by serial, so
    // a channel gone by then is simply not found; nothing is kept per channel here.
    const QPointer<WebSocketServer> self = this;
    auto held = std::make_shared<QHash<TcpSocketWorkerThread*, EventsChannelBatch>>(std::exchange(m_batches, {}));
    CommitGate::instance().hold(
        [held] {
            for (auto it = held->begin(); it != held->end(); ++it) {
                it.key()->post([batch = std::move(it.value())] { EventsChannelWorker::deliver(batch); });
            }
            held->clear();
        },
        [self, held] {
            if (self != nullptr) {
                self->abortChannelsOf(*held);
            }
        });
}

void WebSocketServer::await(qint64 userId, WaitingDelivery delivery)
{
    for (const QByteArray& payload : std::as_const(delivery.payloads)) {
        delivery.bytes += payload.size();
    }
    for (const DeferredRoomFrame& frame : std::as_const(delivery.deferred)) {
        m_roomsToRead.insert(frame.roomId);
    }
    QList<WaitingDelivery>& waiting = m_waitingByUser[userId];
    qint64 bytes = delivery.bytes;
    for (const WaitingDelivery& earlier : std::as_const(waiting)) {
        bytes += earlier.bytes;
    }
    // What waits counts against the channels' bound as what is on its way does.
    if (bytes > WebSocketConnection::kMaxQueuedBytes) {
        for (const WaitingDelivery& earlier : std::as_const(waiting)) {
            for (const QPointer<WebSocketConnection>& connection : earlier.connections) {
                if (connection != nullptr) {
                    connection->endWebSocket(EventsChannelEnd::Overfull, bytes);
                }
            }
        }
        for (const QPointer<WebSocketConnection>& connection : std::as_const(delivery.connections)) {
            if (connection != nullptr) {
                connection->endWebSocket(EventsChannelEnd::Overfull, bytes);
            }
        }
        // The marks of the dropped frames are spent as the counts come.
        delivery.payloads.clear();
        delivery.connections.clear();
    }
    waiting.append(std::move(delivery));
    // The steps of a deletion wait for the counts rather than pile their events up behind them.
    EventsChannelsBacklog::addWaitingEvents(1);
}

void WebSocketServer::readAwaitedCounts()
{
    if (m_isReadingCounts || m_roomsToRead.isEmpty()) {
        return;
    }
    m_isReadingCounts = true;
    QList<qint64> roomIds = m_roomsToRead.values();
    m_roomsToRead.clear();
    std::sort(roomIds.begin(), roomIds.end());
    network_message_processor_impl::forEachRoomInSlices(
        this, m_server->engine()->textMessageEngine(), roomIds,
        [](TextMessageEngine* textMessages, qint64 roomId, int maxRows) {
            return textMessages->loadUnreadTextMessagesByRoomId(roomId, maxRows);
        },
        [this](const std::function<void()>& step) {
            if (storageFailureOf(step)) {
                // The clients of the frames that cannot be made reload, as after a failed commit.
                m_isReadingCounts = false;
                abortWaiting();
                return false;
            }
            return true;
        },
        [this](qint64) { deliverWaiting(); },
        [this] {
            m_isReadingCounts = false;
            // Rooms awaited since this round began get the next one, after other work.
            if (!m_roomsToRead.isEmpty()) {
                QTimer::singleShot(0, this, [this] { readAwaitedCounts(); });
            }
        });
}

void WebSocketServer::deliverWaiting()
{
    TextMessageEngine* textMessages = m_server->engine()->textMessageEngine();
    // Frames that several users wait for alike are made into bytes once; each kept with its
    // payload, so that no other payload comes to lie at its address meanwhile.
    QHash<const char*, std::pair<QByteArray, EventsChannelFrame>> made;
    for (auto user = m_waitingByUser.begin(); user != m_waitingByUser.end();) {
        QList<WaitingDelivery>& waiting = *user;
        while (!waiting.isEmpty()) {
            WaitingDelivery& delivery = waiting.first();
            bool isReady = true;
            for (qsizetype i = 0; i < delivery.deferred.size(); ++i) {
                DeferredRoomFrame& frame = delivery.deferred[i];
                int count = 0;
                if (!textMessages->unreadTextMessagesCountAtMark(user.key(), frame.roomId, frame.mark, &count)) {
                    m_roomsToRead.insert(frame.roomId);
                    isReady = false;
                    break;
                }
                if (frame.index < delivery.payloads.size()) {
                    delivery.payloads[frame.index] = frame.make(count);
                }
                // Made: its mark is spent.
                delivery.deferred.removeAt(i--);
            }
            if (!isReady) {
                break;
            }
            QList<EventsChannelFrame> frames;
            qint64 bytes = 0;
            for (const QByteArray& payload : std::as_const(delivery.payloads)) {
                // A room over the record bound has no frame.
                if (payload.isEmpty()) {
                    continue;
                }
                auto found = made.find(payload.constData());
                if (found == made.end()) {
                    found = made.insert(
                        payload.constData(), std::make_pair(payload, makeTextFrame(payload, m_outgoingFrameSize)));
                }
                frames.append(found->second);
                bytes += payload.size();
            }
            for (const QPointer<WebSocketConnection>& connection : std::as_const(delivery.connections)) {
                if (connection != nullptr && connection->isReceiving() && !frames.isEmpty()) {
                    deliver(connection, frames, bytes);
                }
            }
            waiting.removeFirst();
            EventsChannelsBacklog::addWaitingEvents(-1);
        }
        user = waiting.isEmpty() ? m_waitingByUser.erase(user) : std::next(user);
    }
    dispatchBatches();
}

WebSocketServer::~WebSocketServer()
{
    forgetWaiting();
}

void WebSocketServer::forgetWaiting()
{
    for (const QList<WaitingDelivery>& waiting : std::as_const(m_waitingByUser)) {
        EventsChannelsBacklog::addWaitingEvents(-waiting.size());
    }
    m_waitingByUser.clear();
}

void WebSocketServer::abortWaiting()
{
    for (const QList<WaitingDelivery>& waiting : std::as_const(m_waitingByUser)) {
        for (const WaitingDelivery& delivery : waiting) {
            for (const QPointer<WebSocketConnection>& connection : delivery.connections) {
                if (connection != nullptr) {
                    connection->endWebSocket(EventsChannelEnd::ServerFailure);
                }
            }
        }
    }
    forgetWaiting();
    m_roomsToRead.clear();
}

void WebSocketServer::abortChannelsOf(const QHash<TcpSocketWorkerThread*, EventsChannelBatch>& batches)
{
    QSet<quint64> serials;
    for (const EventsChannelBatch& batch : batches) {
        for (const EventsChannelDelivery& delivery : batch) {
            serials.insert(delivery.serial);
        }
    }
    // Once per failed commit, which is rare enough for a walk over the channels.
    for (WebSocketConnection* connection : std::as_const(m_connections)) {
        if (serials.contains(connection->serial())) {
            connection->endWebSocket(EventsChannelEnd::ServerFailure);
        }
    }
}

void WebSocketServer::deliver(WebSocketConnection* connection, const QList<EventsChannelFrame>& frames, qint64 bytes)
{
    if (connection->admit(bytes)) {
        m_batches[connection->thread()].append(EventsChannelDelivery { connection->serial(), frames });
    }
}

void WebSocketServer::sendBatches()
{
    // One queued call per thread for all its channels; each channel's frames keep their order
    // among the other calls queued to its thread (its close among them).
    for (auto it = m_batches.begin(); it != m_batches.end(); ++it) {
        it.key()->post([batch = std::move(it.value())] { EventsChannelWorker::deliver(batch); });
    }
    m_batches.clear();
}

void WebSocketServer::refuse(QWebSocket* webSocket, QWebSocketProtocol::CloseCode code, const QString& reason)
{
    connect(webSocket, &QWebSocket::disconnected, webSocket, &QObject::deleteLater);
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
            REDUV_LIMITED_WARNING() << "Cannot parse userSessionIdHex: a malformed session cookie";
            return nullptr;
        }
        if (UserSession* session = m_server->userSessionPool()->findByUserSessionId(userSessionId)) {
            return session;
        }
    }
    return nullptr;
}

} // namespace http_request_processor_impl

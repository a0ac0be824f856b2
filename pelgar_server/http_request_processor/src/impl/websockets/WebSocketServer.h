#pragma once

#include "EventsChannelWorker.h"
#include "JsonEventFactory.h"
#include "LogRateLimiter.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QWebSocketServer>

class EngineEvent;
class PelgarServer;
class QTcpSocket;
class QWebSocket;
class UserSession;

namespace tcp_connection_impl {
class TcpSocketWorkerThread;
}

namespace http_request_processor_impl {

class WebSocketConnection;

// A user's frames of one event that wait, behind a room frame whose unread count is being read,
// or behind such frames of an earlier event: a channel's events keep their order.
struct WaitingDelivery {
    QList<QByteArray> payloads;
    QList<DeferredRoomFrame> deferred;
    // The channels that were taking events at the event.
    QList<QPointer<WebSocketConnection>> connections;
    qint64 bytes = 0;
};

// Completes the events channel's handshakes on sockets accepted elsewhere (it never listens)
// and admits those whose cookie names a live user session. Turns each engine event into its
// channels' frames: once per event what all see alike, once per user what each sees, whatever
// the number of channels. The channels' sockets are served on the threads of the socket worker
// pool: an event's frames go to each thread in one batch for all its channels, so that a room of
// thousands of channels costs this thread little more than the count of what waits.
class WebSocketServer : public QWebSocketServer {
public:
    // A handshake whose header block has not arrived by then is dropped.
    static constexpr int kHandshakeTimeoutMs = 10000;
    static constexpr qsizetype kMaxHandshakeSize = 32768;
    // Open channels of one account, all its sessions together: every channel gets every event
    // and holds a descriptor, so one account does not get to open them without end.
    static constexpr int kMaxChannelsPerAccount = 32;

    WebSocketServer(PelgarServer* server, QObject* parent);
    ~WebSocketServer() override;

    // Refuses a handshake from a page of another origin (no upgrade), hands every other one to
    // the WebSocket library. Takes the socket over.
    void handleSocket(QTcpSocket* socket);
    UserSession* authenticate(QWebSocket* webSocket) const;

    const QSet<WebSocketConnection*>& connections() const { return m_connections; }

private:
    void onNewConnection();
    void examineHandshake(QTcpSocket* socket);
    // Closes a channel that gets no connection, with the code and reason its client reads.
    void refuse(QWebSocket* webSocket, QWebSocketProtocol::CloseCode code, const QString& reason);
    void forget(WebSocketConnection* connection, qint64 userId);
    void onEngineEvent(const EngineEvent& event);
    // Adds the frames to the batch of the channel's thread, unless the channel takes no more.
    void deliver(WebSocketConnection* connection, const QList<EventsChannelFrame>& frames, qint64 bytes);
    // Hands each thread its batch, or holds the batches for the commit.
    void dispatchBatches();
    void sendBatches();
    // Queues the frames behind the user's waiting ones; the rooms of deferred frames are read.
    void await(qint64 userId, WaitingDelivery delivery);
    // Reads the rooms whose counts deferred frames wait for, in slices, one round at a time.
    void readAwaitedCounts();
    // Delivers, user by user, the waiting frames whose counts are read now, in order.
    void deliverWaiting();
    void abortWaiting();
    void forgetWaiting();
    // After a failed commit: the channels the batches were for.
    void abortChannelsOf(const QHash<tcp_connection_impl::TcpSocketWorkerThread*, EventsChannelBatch>& batches);

    PelgarServer* m_server;
    QSet<WebSocketConnection*> m_connections;
    // Open channels by user id; an account without any has no entry.
    QHash<qint64, QList<WebSocketConnection*>> m_channelsByUser;
    // The frames of the event being delivered, by thread.
    QHash<tcp_connection_impl::TcpSocketWorkerThread*, EventsChannelBatch> m_batches;
    // The sockets whose handshakes the library has, by their connection's addresses: the channel
    // writes its frames to the socket itself, which the library does not tell.
    QHash<QByteArray, QTcpSocket*> m_upgradingSockets;
    // By user, in order; a user without waiting frames has no entry.
    QHash<qint64, QList<WaitingDelivery>> m_waitingByUser;
    QSet<qint64> m_roomsToRead;
    bool m_isReadingCounts = false;
    // How the library would split a message into frames: the same for all of its sockets.
    qint64 m_outgoingFrameSize = 512 * 1024;
    LogRateLimiter m_refusedChannelLog;
    LogRateLimiter m_unauthenticatedChannelLog;
};

} // namespace http_request_processor_impl

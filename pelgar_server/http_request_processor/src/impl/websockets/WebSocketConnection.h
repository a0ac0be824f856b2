#pragma once

#include <QObject>
#include <QPointer>

#include <memory>

class QTcpSocket;
class QWebSocket;
class UserSession;

namespace tcp_connection_impl {
class TcpSocketWorkerThread;
}

namespace http_request_processor_impl {

enum class EventsChannelEnd;
struct EventsChannelLedger;

// One admitted events channel, on the main thread: holds its session (no new login of the account
// ends it while the channel lives), counts what waits for the client against the bound, and
// closes normally when the session ends. Its socket is served on a thread of the socket worker
// pool by its EventsChannelWorker, which the server hands the frames in batches; a client that
// lets its frames pile up, takes none of them for long, or no longer answers pings loses the
// channel, told why in its close frame; the session stays, and the client catches up as after any reconnect.
class WebSocketConnection : public QObject {
    Q_OBJECT

public:
    // What may wait for the client beyond what its socket has sent: the frames on their way to
    // the worker or queued there, the socket's unsent bytes and the frames that wait for the commit.
    static constexpr qint64 kMaxQueuedBytes = 8 * 1024 * 1024;

    // Moves the WebSocket and its socket to a worker thread.
    WebSocketConnection(QWebSocket* webSocket, QTcpSocket* socket, UserSession* userSession, QObject* parent);
    ~WebSocketConnection() override;

    // Whether events are still for it: its session lives and its socket is open.
    // The session's end closes the channel (closeWebSocket): the flag alone tells both, and an event
    // to thousands of channels reads nothing else of them.
    bool isReceiving() const { return m_isOpen; }

    // Counts frames of that many payload bytes on their way to the worker; false, and nothing
    // counted, when the channel takes no more (closed, or closed now for being over its bound).
    bool admit(qint64 bytes);
    tcp_connection_impl::TcpSocketWorkerThread* thread() const { return m_thread; }
    quint64 serial() const { return m_serial; }
    // Ends the channel for that cause: what waits for the client is dropped, and a close frame
    // that says why goes behind what its socket holds already. An overfull channel is logged with
    // what waits for it.
    void endWebSocket(EventsChannelEnd why, qint64 waitingBytes = 0);

signals:
    void disconnected();

public slots:
    void closeWebSocket();

private:
    void closeIfOverfull();
    void onDisconnected();

    QPointer<UserSession> m_userSession;
    const std::shared_ptr<EventsChannelLedger> m_ledger;
    tcp_connection_impl::TcpSocketWorkerThread* m_thread = nullptr;
    quint64 m_serial = 0;
    // Until the worker says the socket closed, or this closes it.
    bool m_isOpen = true;
    // The worker said the socket closed, and has gone.
    bool m_hasDisconnected = false;
};

} // namespace http_request_processor_impl

#pragma once

#include "SharedNetworkMessage.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <limits>

class QTcpSocket;

namespace tcp_connection_impl {
class InputTurns;
class TcpSocketWorker;
class TcpSocketWorkerThread;
} // namespace tcp_connection_impl

// The main-thread face of one framed-protocol client connection: its identity, the session
// it is bound to and the protocol version its client announced. Its socket is served by a
// worker on a pool thread; messages cross between them as shared, immutable objects. What is
// sent while a database transaction is open reaches the worker only once it has committed.
// What the worker hands over is handled in the connections' turns (InputTurns), in its order, its
// end last; the next message waits while the connection's answers are behind (InputBacklog).
class TcpConnection : public QObject {
    Q_OBJECT

public:
    static constexpr int kConnectionIdSize = 16;

    // Takes the socket; creates the worker and hands it to a pool thread.
    TcpConnection(QTcpSocket* socket, QObject* parent);
    // Takes a worker made on its pool thread, with its socket's peer address read there; has
    // it initialized.
    TcpConnection(tcp_connection_impl::TcpSocketWorker* worker, const QHostAddress& peerAddress, QObject* parent);
    ~TcpConnection() override;

    QByteArray connectionId() const { return m_connectionId; }
    // -1 until the handshake handler sets it.
    int clientProtocolVersion() const { return m_clientProtocolVersion; }
    void setClientProtocolVersion(int clientProtocolVersion);
    QByteArray userSessionId() const { return m_userSessionId; }
    // Binds the connection to a session, once.
    void setUserSessionId(const QByteArray& userSessionId);
    QHostAddress peerAddress() const { return m_peerAddress; }

    // For a request whose handling goes on after the message was delivered (a chunk being
    // written): its bytes count in what the connection has read ahead, so that reading pauses
    // while too much waits, and the worker answers no ping before its answer. The returned
    // function ends that once the answer has been sent; it runs on this thread, once, also
    // after the connection has gone.
    std::function<void()> holdInput(qint64 bytes);

    // Its worker answers the pings it reads from now on and reports them (pingsAnswered).
    void letWorkerAnswerPings();
    // Its worker has seen the socket go, and drops what is sent to it; the close's signal may
    // still be on its way here.
    bool isClosed() const;
    // When its worker last heard the client, on the green timers' clock (kNoPeerSign before the
    // worker starts): what reached the socket counts, even while its messages still wait for this
    // thread.
    static constexpr qint64 kNoPeerSign = std::numeric_limits<qint64>::min();
    qint64 lastPeerSignMsec() const;

    // Sends the very object that other connections may be sending too; nothing is copied.
    void sendSharedToClient(const SharedOutgoingNetworkMessage& message);
    // What a failed commit does to the recipients of what it held: each connection still
    // there is closed (deleted later), so that its client reconnects.
    static void closeAll(const QList<QPointer<TcpConnection>>& connections);

    // The pool thread and the worker that serve the socket; a list send batches by them.
    tcp_connection_impl::TcpSocketWorkerThread* workerThread() const { return m_workerThread; }
    quint64 workerSerial() const { return m_workerSerial; }

signals:
    void sendToClientRequested(const SharedOutgoingNetworkMessage& message);
    void userSessionIdSet(TcpConnection* signalSender);
    // Delivered synchronously; a receiver that keeps anything of the message copies it.
    void networkMessage(const client_server_protocol::NetworkMessage& networkMessage, TcpConnection* signalSender);
    // A message too large to be read: its type number (0 when unknown), its size and the
    // bound it is over. Answered like a message.
    void messageRefused(quint16 type, qint64 size, qint32 limit, TcpConnection* signalSender);
    // Pings that the connection's worker answered itself: the round trips their client reported
    // (the newest), how many there were and how long answering them took. Before any message
    // that followed them.
    void pingsAnswered(
        const QList<qint16>& previousRoundTripTimes, qint64 count, qint64 handlingNanos, TcpConnection* signalSender);
    void disconnectedFromHost(TcpConnection* signalSender);
    void isAboutToBeDestroyed(TcpConnection* connection);

public slots:
    // Sends a copy; the caller keeps its message.
    void sendToClient(const client_server_protocol::NetworkMessage& networkMessage);
    // Takes ownership of a heap message that nobody else deletes.
    void sendToClientWithDeletion(client_server_protocol::NetworkMessage* networkMessage);

private slots:
    void onNetworkMessageCreated(const SharedNetworkMessage& networkMessage, qint64 backlogBytes);
    void onMessageRefused(quint16 type, qint64 size, qint32 limit);
    void onDisconnectedFromHost();
    void onHandlingMayGoOn();

private:
    friend class tcp_connection_impl::InputTurns;

    // One thing the worker handed over, waiting for the connection's turn; backlogBytes is what it
    // holds of the input backlog (-1 for what is not in it).
    struct PendingInput {
        std::function<void()> handle;
        qint64 backlogBytes = -1;
    };

    void wireWorker();
    void addPendingInput(std::function<void()> handle, qint64 backlogBytes);
    // The connection's turn: handles its next pending input unless its answers are behind; true
    // when more may be handled at its next turn.
    bool handleNextInput();
    // Runs the handling of what the worker counted in its input backlog, then takes it off.
    template <typename Handle> void handleFromBacklog(qint64 backlogBytes, Handle handle);
    // To the worker now, or after the turn's commit while the storage has a transaction open.
    void deliver(const SharedOutgoingNetworkMessage& message);

    QByteArray m_connectionId;
    int m_clientProtocolVersion = -1;
    QByteArray m_userSessionId;
    tcp_connection_impl::TcpSocketWorker* m_worker;
    tcp_connection_impl::TcpSocketWorkerThread* m_workerThread = nullptr;
    // The worker's, kept here: a fan-out reads it for every recipient.
    quint64 m_workerSerial = 0;
    QHostAddress m_peerAddress;
    QList<PendingInput> m_pendingInput;
    // Listed for a turn, or waiting for its answers to catch up (the worker says when).
    bool m_isInTurns = false;
    bool m_isHandlingParked = false;
};

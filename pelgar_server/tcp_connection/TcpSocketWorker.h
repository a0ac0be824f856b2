#pragma once

#include "SharedNetworkMessage.h"

#include <QByteArray>
#include <QList>
#include <QObject>

class GreenTimer;
class QAbstractSocket;
class QIODevice;
class QSslSocket;

namespace tcp_connection_impl {

// The half of a client connection that owns its socket and does all of its input and output
// on one thread of the worker pool: frames in, messages out, and back. Lives on that thread
// from the move on; the connection reaches it only by queued calls.
class TcpSocketWorker : public QObject {
    Q_OBJECT

public:
    static constexpr qint32 kMaxFrameDataLength = 8 * 1024 * 1024;
    // What may wait for a slow reader: this buffer and what the socket itself still holds.
    static constexpr qint64 kOutputLimit = 40 * 1024 * 1024;
    static constexpr int kPingTimeoutMsec = 31500;
    static constexpr int kFlushRetryMsec = 100;
    // The socket is handed at most this much at a time and topped up as it drains, so a
    // backlog stays here, where the output limit sees it.
    static constexpr qint64 kSocketFeedBytes = 1024 * 1024;
    static constexpr qint64 kSocketReadBufferBytes = 1024 * 1024;

    // Takes the socket (any device; a socket also gets its options, disconnect and abort).
    explicit TcpSocketWorker(QIODevice* socket);
    ~TcpSocketWorker() override;

    // Runs once, on the worker's own thread.
    Q_INVOKABLE void initialize();

    // Deletes the initialized workers that still live on the calling thread.
    static void deleteWorkersOfCurrentThread();
    // Sends the message through each named worker of the calling thread that still exists.
    static void sendToWorkersOfCurrentThread(
        const QList<quint64>& serials, const SharedOutgoingNetworkMessage& message);

    // Unique in the process, never reused.
    quint64 serial() const { return m_serial; }

    // Writes the message's frame in the form this client accepts; the frame may already have
    // been made by a worker of another connection.
    void send(const SharedOutgoingNetworkMessage& message);

signals:
    // The receiver owns the message.
    void networkMessageCreated(const SharedNetworkMessage& networkMessage);
    void disconnectedFromHost();

private slots:
    void onSocketReadyRead();
    void flushOutBuffer();
    void onSocketDisconnectedFromHost();

private:
    void onInitialRead();
    void onPingTimeout();
    void scheduleFlushRetry();
    void onFrame(const QByteArray& payload);
    void reserveForDeclaredFrame();
    // Bytes written to the socket that it has not yet put on the wire.
    qint64 socketPendingBytes() const;

    QIODevice* m_socket;
    QAbstractSocket* m_abstractSocket;
    QSslSocket* m_sslSocket;
    const quint64 m_serial;
    bool m_isCompressionAllowed = false;
    QByteArray m_inBuffer;
    QByteArray m_outBuffer;
    GreenTimer* m_pingTimer = nullptr;
    // At most one retry waits at a time; made on first need.
    GreenTimer* m_flushRetryTimer = nullptr;
    // The socket may report its drain while it is being flushed from here.
    bool m_isFlushing = false;
    bool m_hasReportedDisconnect = false;
};

} // namespace tcp_connection_impl

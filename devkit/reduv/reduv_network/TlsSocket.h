#pragma once

#include <QByteArray>
#include <QTcpSocket>

#include <memory>

#include <openssl/types.h>

class QSocketNotifier;
class TlsServerContext;

// The server end of a TLS connection, as a QTcpSocket whose bytes are the decrypted stream.
// It drives OpenSSL directly on the descriptor with the listener's shared context, and keeps
// no buffer while idle: decrypted input and unsent output live in byte arrays that are
// released once drained, and OpenSSL releases its record buffers. bytesWritten reports plain
// bytes once they have been encrypted onto the wire, so bytesToWrite is all that waits.
// Lives on one thread at a time; may be moved to another between events.
class TlsSocket : public QTcpSocket {
    Q_OBJECT

public:
    explicit TlsSocket(std::shared_ptr<const TlsServerContext> context, QObject* parent = nullptr);
    ~TlsSocket() override;

    // Takes a connected descriptor and starts the server handshake; false (nothing taken)
    // when the descriptor is not a connected socket.
    bool setSocketDescriptor(
        qintptr socketDescriptor, SocketState state = ConnectedState, OpenMode openMode = ReadWrite) override;
    // The descriptor taken, -1 once closed; QAbstractSocket's own knows nothing of it.
    qintptr descriptor() const { return m_descriptor; }

    bool isEncrypted() const { return m_isEncrypted; }
    // Whether the handshake resumed an earlier session.
    bool isSessionReused() const;
    // The bytes read from the connection so far, handshake and records; 0 once closed.
    qint64 receivedBytes() const;
    // Those of them the handshake took, once it is complete.
    qint64 handshakeBytes() const { return m_handshakeBytes; }

    // The first decrypted bytes, left for the reader. Unlike QIODevice::peek, it allocates no
    // read buffer in the device, which would keep a whole chunk for the socket's life.
    QByteArray peekInput(qint64 maxSize);

    // For a reader of whole frames: readyRead comes as soon as the first record is decrypted, and
    // a read for more than is buffered takes the rest from the connection, decrypted straight
    // into the reader's memory. Off by default: a read then gives no more than bytesAvailable()
    // said, which readers that count what they took rely on.
    void setReadingThrough(bool isReadingThrough) { m_isReadingThrough = isReadingThrough; }

    qint64 bytesAvailable() const override;
    qint64 bytesToWrite() const override;
    bool canReadLine() const override;
    void setReadBufferSize(qint64 size) override;
    void setSocketOption(QAbstractSocket::SocketOption option, const QVariant& value) override;
    QVariant socketOption(QAbstractSocket::SocketOption option) override;
    // Sends what waits, then closes.
    void disconnectFromHost() override;
    // Closes at once; what waits is dropped (abort comes here too).
    void close() override;
    // Ends the write side once what waits has been sent: the close_notify, then the TCP end, while
    // the peer's bytes are still read until it ends the connection too (disconnected) or close() is
    // called. Writes fail from then on.
    void shutDownOutput();

signals:
    void encrypted();

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void onReadable();
    void onWritable();
    // Moves the connection on as far as it goes without waiting: handshake, output, input.
    void pump();
    bool handshake();
    void writeOut();
    // The close_notify and the TCP end, once nothing waits; retried when the alert had to wait.
    void endOutput();
    // Hands OpenSSL the bytes until all are taken or it must wait; how many it took. A retry
    // after a wait must offer the bytes it did not take again, at any address.
    qint64 sendRecords(const char* data, qint64 size);
    void readIn();
    // Decrypts into the reader's memory what the connection has, up to maxSize.
    qint64 readDirect(char* data, qint64 maxSize);
    // One SSL_read: the count, 0 when it must wait, -1 at the end (m_hasReadEnded).
    int readRecord(char* data, qint64 maxSize);
    // Which notifiers must be on for what OpenSSL and the buffers wait for.
    void updateNotifiers();
    // By value: the reason may be the failure member, which is cleared.
    void fail(const QString reason);
    // The descriptor is closed and the state becomes unconnected; signals only when asked.
    void shutDown(bool isGraceful, bool emitSignals);
    void schedulePump();
    void scheduleWrittenReport();
    void stopWrittenReport();
    void reportWritten();
    qint64 bufferedInput() const { return m_input.size() - m_inputOffset; }

    const std::shared_ptr<const TlsServerContext> m_context;
    SSL* m_ssl = nullptr;
    qintptr m_descriptor = -1;
    QSocketNotifier* m_readNotifier = nullptr;
    // Made when a write first waits for room.
    QSocketNotifier* m_writeNotifier = nullptr;
    // The zero timer of a pending report of written bytes; 0 when none is pending.
    int m_writtenReportTimerId = 0;
    QByteArray m_input;
    qsizetype m_inputOffset = 0;
    QByteArray m_output;
    qsizetype m_outputOffset = 0;
    qint64 m_readLimit = 0;
    qint64 m_unreportedWritten = 0;
    qint64 m_handshakeBytes = 0;
    // A failure met where signals must wait; reported by the next pump.
    QString m_failure;
    bool m_isEncrypted = false;
    bool m_isSessionReused = false;
    bool m_isWriteBlocked = false;
    bool m_wantsReadForWrite = false;
    bool m_wantsWriteForRead = false;
    bool m_isClosing = false;
    bool m_isEndingOutput = false;
    bool m_hasOutputEnded = false;
    bool m_isPumping = false;
    bool m_isPumpScheduled = false;
    bool m_isEmittingReadyRead = false;
    bool m_isReadingThrough = false;
    // The peer closed or the connection failed; told by the next pump.
    bool m_hasReadEnded = false;
};

// A socket's first bytes, left for its reader: TlsSocket::peekInput for a TLS socket, whose
// QIODevice::peek would keep a whole read chunk for the socket's life; QIODevice::peek for a plain
// socket, whose bytes already sit in the device's buffer.
QByteArray peekSocketInput(QTcpSocket* socket, qint64 maxSize);

// Whether the peer of a socket, TLS or plain, has sent anything of its own: a byte of a request,
// or of a TLS handshake it has not completed. A completed handshake alone is not counted: a
// browser completes one on a connection it opens ahead of need, then may never use it.
bool hasPeerSentAnything(const QAbstractSocket* socket);

// The kernel's descriptor of a socket, TLS or plain; -1 without one.
qintptr socketDescriptorOf(const QAbstractSocket* socket);
// Whether bytes of the peer wait unread, in the socket or still in the kernel: a thread that was
// held fires its due timers before it has got round to every socket that became readable.
bool hasUnreadSocketInput(const QAbstractSocket* socket);

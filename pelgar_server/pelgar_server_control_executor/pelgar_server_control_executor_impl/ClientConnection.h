#pragma once

#include "HostPort.h"
#include "LogRateLimiter.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QObject>
#include <QSslError>

class QSslSocket;
class QTimer;

namespace pelgar_server_control_executor_impl {

// The one outgoing TLS connection to the control server: frames what is sent, cuts frames
// from what arrives, and reconnects 1 to 5 seconds after every failure or loss, for as long
// as the process runs. A control server that stalls (in the handshake, by falling silent, or
// by not reading) counts as lost: the connection is dropped and made again.
class ClientConnection : public QObject {
    Q_OBJECT

public:
    // The largest frame payload accepted from the control server.
    static constexpr qint32 kMaxDataLength = 8388608;
    // From the start of an attempt (name lookup and TCP connect included) to the end of the TLS
    // handshake, as for clients: a control server that accepts and then stalls is left for a
    // new attempt.
    static constexpr int kHandshakeTimeoutMs = 10000;
    // What may wait unsent for the control server: the output buffer and what the socket has
    // not put on the wire yet, before and after encryption. Past it the connection is dropped,
    // as a native client's is.
    static constexpr qint64 kMaxPendingOutputBytes = 16 * 1024 * 1024;
    // The socket reads ahead at most this much; the rest waits in the kernel until the frames
    // read are handled.
    static constexpr qint64 kSocketReadBufferBytes = 256 * 1024;
    // Frames handled in one pass of the event loop; those behind them follow in later passes,
    // so that a burst from the control server does not hold the main thread.
    static constexpr int kMaxFramesPerTurn = 256;
    // Each kind of drop is warned of at most this often; the others are counted.
    static constexpr int kDropWarningIntervalMs = 60000;

    explicit ClientConnection(const HostPort& serverHostPort, QObject* parent = nullptr);

    // The received bytes not yet cut into frames.
    qsizetype bufferedInputSize() const { return m_inBuffer.size(); }

signals:
    // When the TCP connection stands; bytes sent from then on wait for the TLS handshake.
    void connectedToServer();
    void disconnectedFromServer();
    void incomingMessage(const QByteArray& payload);

public slots:
    void start();
    // Drops the socket; an attempt already scheduled still happens.
    void stop();
    // Lost, with a critical line, while not connected.
    void sendToServer(const QByteArray& payload);
    // From now until this connection ends, silenceMs without a frame from the control server
    // drop it and make a new one. A new connection starts without this check.
    void dropWhenSilentFor(int silenceMs);

private slots:
    void onSocketEncrypted();
    void onSocketSslErrors(const QList<QSslError>& errors);
    void onSocketConnected();
    void onSocketDisconnected();
    void onSocketError(QAbstractSocket::SocketError error);
    void onSocketStateChanged(QAbstractSocket::SocketState state);
    void onSocketReadyRead();
    void renewSocket();
    void flushOutBuffer();
    void onInputTurn();
    void onHandshakeTimeout();
    void onSilenceTimeout();

private:
    // Hands on the frames read, at most a turn's worth, and reads more when none is left.
    void processInput();
    void dropSocket();
    // Gives up a connection that stalls: the next attempt follows as after a loss.
    void dropConnection(LogRateLimiter* log, const QString& reason);
    void scheduleNextConnectionAttempt();

    HostPort m_serverHostPort;
    QSslSocket* m_socket = nullptr;
    QTimer* m_flushTimer;
    QTimer* m_handshakeTimer;
    // Runs while the control server's silence is watched, restarted by each of its frames.
    QTimer* m_silenceTimer;
    QByteArray m_inBuffer;
    QByteArray m_outBuffer;
    bool m_isAttemptScheduled = false;
    // While frames read wait for their turn, which is posted.
    bool m_isInputTurnPosted = false;
    int m_framesThisTurn = 0;
    LogRateLimiter m_handshakeDropLog { kDropWarningIntervalMs };
    LogRateLimiter m_silenceDropLog { kDropWarningIntervalMs };
    LogRateLimiter m_overflowDropLog { kDropWarningIntervalMs };
};

} // namespace pelgar_server_control_executor_impl

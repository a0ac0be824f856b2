#pragma once

#include "HostPort.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QObject>
#include <QSslError>

class QSslSocket;
class QTimer;

namespace pelgar_server_control_executor_impl {

// The one outgoing TLS connection to the control server: frames what is sent, cuts frames
// from what arrives, and reconnects 1 to 5 seconds after every failure or loss, for as long
// as the process runs.
class ClientConnection : public QObject {
    Q_OBJECT

public:
    // The largest frame payload accepted from the control server.
    static constexpr qint32 kMaxDataLength = 8388608;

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

private slots:
    void onSocketSslErrors(const QList<QSslError>& errors);
    void onSocketConnected();
    void onSocketDisconnected();
    void onSocketError(QAbstractSocket::SocketError error);
    void onSocketStateChanged(QAbstractSocket::SocketState state);
    void onSocketReadyRead();
    void renewSocket();
    void flushOutBuffer();

private:
    void dropSocket();
    void scheduleNextConnectionAttempt();

    HostPort m_serverHostPort;
    QSslSocket* m_socket = nullptr;
    QTimer* m_flushTimer;
    QByteArray m_inBuffer;
    QByteArray m_outBuffer;
    bool m_isAttemptScheduled = false;
};

} // namespace pelgar_server_control_executor_impl

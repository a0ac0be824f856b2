#include "pelgar_server_control_executor_impl/ClientConnection.h"

#include "DataFrame.h"

#include <QAuthenticator>
#include <QDebug>
#include <QNetworkProxy>
#include <QRandomGenerator>
#include <QSslError>
#include <QSslSocket>
#include <QTimer>

namespace pelgar_server_control_executor_impl {

namespace {

constexpr int kFlushRetryMs = 100;
constexpr int kMaxReconnectDelaySec = 5;

// The control server may present a self-signed certificate under any name; every other
// error (an expired certificate, an unknown issuer) fails the handshake.
bool areSslErrorsAcceptable(const QList<QSslError>& errors)
{
    for (const QSslError& error : errors) {
        if (error.error() != QSslError::SelfSignedCertificate && error.error() != QSslError::HostNameMismatch) {
            return false;
        }
    }
    return true;
}

} // namespace

ClientConnection::ClientConnection(const HostPort& serverHostPort, QObject* parent)
    : QObject(parent)
    , m_serverHostPort(serverHostPort)
    , m_flushTimer(new QTimer(this))
    , m_handshakeTimer(new QTimer(this))
    , m_silenceTimer(new QTimer(this))
{
    m_flushTimer->setSingleShot(true);
    m_flushTimer->setInterval(kFlushRetryMs);
    connect(m_flushTimer, &QTimer::timeout, this, &ClientConnection::flushOutBuffer);
    m_handshakeTimer->setSingleShot(true);
    m_handshakeTimer->setInterval(kHandshakeTimeoutMs);
    connect(m_handshakeTimer, &QTimer::timeout, this, &ClientConnection::onHandshakeTimeout);
    m_silenceTimer->setSingleShot(true);
    connect(m_silenceTimer, &QTimer::timeout, this, &ClientConnection::onSilenceTimeout);
}

void ClientConnection::start()
{
    renewSocket();
}

void ClientConnection::stop()
{
    m_isAttemptScheduled = false;
    m_inBuffer.clear();
    dropSocket();
}

void ClientConnection::sendToServer(const QByteArray& payload)
{
    if (m_socket == nullptr) {
        qCritical() << "m_socket is nullptr";
        return;
    }
    if (m_socket->state() != QAbstractSocket::ConnectedState) {
        qCritical() << "m_socket is not connected";
        return;
    }
    const QByteArray frame = DataFrame(payload).toByteArray();
    const qint64 waiting = m_outBuffer.size() + m_socket->bytesToWrite() + m_socket->encryptedBytesToWrite();
    if (waiting + frame.size() > kMaxPendingOutputBytes) {
        // A control server that asks without reading would have every answer kept for it.
        dropConnection(&m_overflowDropLog,
            QStringLiteral("%1 bytes would wait unsent for the control server, more than the %2 allowed")
                .arg(waiting + frame.size())
                .arg(kMaxPendingOutputBytes));
        return;
    }
    m_outBuffer += frame;
    flushOutBuffer();
}

void ClientConnection::dropWhenSilentFor(int silenceMs)
{
    if (m_socket == nullptr) {
        return;
    }
    m_silenceTimer->start(silenceMs);
}

void ClientConnection::onSocketEncrypted()
{
    m_handshakeTimer->stop();
}

void ClientConnection::onSocketSslErrors(const QList<QSslError>& errors)
{
    if (areSslErrorsAcceptable(errors)) {
        m_socket->ignoreSslErrors(errors);
    }
}

void ClientConnection::onSocketConnected()
{
    qDebug().noquote() << "Socket Connected to: " + m_serverHostPort.toHostPortString();
    emit connectedToServer();
}

void ClientConnection::onSocketDisconnected()
{
    qDebug() << "Socket disconnected.";
    emit disconnectedFromServer();
    scheduleNextConnectionAttempt();
}

void ClientConnection::onSocketError(QAbstractSocket::SocketError error)
{
    qDebug() << "Socket Error:" << error;
    scheduleNextConnectionAttempt();
}

void ClientConnection::onSocketStateChanged(QAbstractSocket::SocketState state)
{
    qDebug() << "Socket state changed to" << state;
}

void ClientConnection::onSocketReadyRead()
{
    if (m_socket == nullptr) {
        qCritical() << "m_socket is nullptr";
        return;
    }
    // Frames already read wait for their turn, and the new bytes behind them.
    if (!m_isInputTurnPosted) {
        processInput();
    }
}

void ClientConnection::onInputTurn()
{
    m_isInputTurnPosted = false;
    m_framesThisTurn = 0;
    processInput();
}

void ClientConnection::processInput()
{
    QSslSocket* const socket = m_socket;
    if (socket == nullptr) {
        return;
    }
    for (;;) {
        if (m_framesThisTurn >= kMaxFramesPerTurn) {
            // The socket reports its input a few KiB at a time, many times in one pass of the
            // event loop: the count runs over them all, until the posted turn (rather than a
            // zero timer, which may wait for the loop to idle) starts the next.
            if (!m_isInputTurnPosted) {
                m_isInputTurnPosted = true;
                QMetaObject::invokeMethod(this, &ClientConnection::onInputTurn, Qt::QueuedConnection);
            }
            return;
        }
        // The frame reader keeps at most a partial signature of bytes that hold none, so a
        // peer that never frames cannot grow this buffer.
        const qsizetype sizeBefore = m_inBuffer.size();
        const DataFrame frame = DataFrame::readFrom(&m_inBuffer, kMaxDataLength);
        if (!frame.isNull()) {
            ++m_framesThisTurn;
            if (m_silenceTimer->isActive()) {
                m_silenceTimer->start();
            }
            emit incomingMessage(frame.data());
            if (m_socket != socket) {
                // Dropped while the frame was handled; what came after it goes too.
                return;
            }
        } else if (m_inBuffer.size() == sizeBefore) {
            // No frame is complete: more is read only now, so that what waits here stays
            // within one read of the socket.
            if (socket->bytesAvailable() == 0) {
                return;
            }
            m_inBuffer += socket->readAll();
        }
        // A frame dropped for its checksum shrank the buffer: the frames behind it are read
        // now rather than when the next bytes happen to arrive.
    }
}

void ClientConnection::renewSocket()
{
    m_isAttemptScheduled = false;
    m_inBuffer.clear();
    dropSocket();
    if (!m_serverHostPort.isValid()) {
        qCritical().noquote() << "Wrong params provided: m_serverHostPort=" + m_serverHostPort.toString();
        return;
    }
    m_socket = new QSslSocket(this);
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_socket->setReadBufferSize(kSocketReadBufferBytes);
    // Connected before the attempt starts, so that a failure reported at once still
    // schedules the next one.
    connect(m_socket, &QSslSocket::encrypted, this, &ClientConnection::onSocketEncrypted);
    connect(m_socket, &QSslSocket::sslErrors, this, &ClientConnection::onSocketSslErrors);
    connect(m_socket, &QSslSocket::connected, this, &ClientConnection::onSocketConnected);
    connect(m_socket, &QSslSocket::disconnected, this, &ClientConnection::onSocketDisconnected);
    connect(m_socket, &QSslSocket::errorOccurred, this, &ClientConnection::onSocketError);
    connect(m_socket, &QSslSocket::hostFound, this, [] { qDebug() << "Host found"; });
    connect(
        m_socket, &QSslSocket::proxyAuthenticationRequired, this, [] { qDebug() << "Proxy authentication required"; });
    connect(m_socket, &QSslSocket::stateChanged, this, &ClientConnection::onSocketStateChanged);
    connect(m_socket, &QSslSocket::readyRead, this, &ClientConnection::onSocketReadyRead);
    qDebug().noquote() << "Connecting to: " + m_serverHostPort.toHostPortString();
    // Counted from the attempt, so that a connect that hangs is given up too.
    m_handshakeTimer->start();
    m_socket->connectToHostEncrypted(
        m_serverHostPort.host(), m_serverHostPort.port(), QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
}

void ClientConnection::flushOutBuffer()
{
    if (m_socket == nullptr || m_outBuffer.isEmpty()) {
        return;
    }
    const qint64 written = m_socket->write(m_outBuffer);
    if (written < 0) {
        qCritical() << "m_socket write error";
        m_outBuffer.clear();
        // Closing the socket lets the usual reconnection follow; a socket left open without
        // its signals would leave the server without a control channel for good.
        m_socket->abort();
        return;
    }
    m_outBuffer.remove(0, written);
    if (!m_outBuffer.isEmpty()) {
        m_flushTimer->start();
    }
}

void ClientConnection::onHandshakeTimeout()
{
    dropConnection(&m_handshakeDropLog,
        QStringLiteral("The control server has not completed the TLS handshake within %1 s")
            .arg(kHandshakeTimeoutMs / 1000));
}

void ClientConnection::onSilenceTimeout()
{
    dropConnection(&m_silenceDropLog,
        QStringLiteral("The control server, which answers pings, has sent nothing for %1 s")
            .arg(m_silenceTimer->interval() / 1000));
}

void ClientConnection::dropSocket()
{
    m_handshakeTimer->stop();
    m_silenceTimer->stop();
    if (m_socket == nullptr) {
        return;
    }
    m_socket->disconnect(this);
    // Closed now, not when deleted: its buffers and descriptor go at once.
    m_socket->abort();
    m_socket->deleteLater();
    m_socket = nullptr;
}

void ClientConnection::dropConnection(LogRateLimiter* log, const QString& reason)
{
    log->passLine(QtWarningMsg,
        [text = reason + QStringLiteral("; dropping the connection to ") + m_serverHostPort.toHostPortString()
                + QStringLiteral(" and making it again.")](QDebug& line) { line.noquote() << text; });
    const bool wasConnected = m_socket != nullptr && m_socket->state() == QAbstractSocket::ConnectedState;
    m_inBuffer.clear();
    m_outBuffer.clear();
    dropSocket();
    if (wasConnected) {
        emit disconnectedFromServer();
    }
    scheduleNextConnectionAttempt();
}

void ClientConnection::scheduleNextConnectionAttempt()
{
    if (m_isAttemptScheduled) {
        return;
    }
    m_isAttemptScheduled = true;
    // A connection given up waits for nothing more.
    m_handshakeTimer->stop();
    m_silenceTimer->stop();
    const int delaySec = 1 + int(QRandomGenerator::global()->bounded(kMaxReconnectDelaySec));
    qDebug().noquote() << "Next connection attempt will occur in ~" << delaySec << "seconds.";
    QTimer::singleShot(delaySec * 1000, this, &ClientConnection::renewSocket);
}

} // namespace pelgar_server_control_executor_impl

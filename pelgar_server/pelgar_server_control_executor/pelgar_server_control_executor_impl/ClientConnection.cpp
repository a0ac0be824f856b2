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
{
    m_flushTimer->setSingleShot(true);
    m_flushTimer->setInterval(kFlushRetryMs);
    connect(m_flushTimer, &QTimer::timeout, this, &ClientConnection::flushOutBuffer);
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
    m_outBuffer += DataFrame(payload).toByteArray();
    flushOutBuffer();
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
    // The frame reader keeps at most a partial signature of bytes that hold none, so a peer
    // that never frames cannot grow this buffer.
    m_inBuffer += m_socket->readAll();
    for (;;) {
        const qsizetype sizeBefore = m_inBuffer.size();
        const DataFrame frame = DataFrame::readFrom(&m_inBuffer, kMaxDataLength);
        if (!frame.isNull()) {
            emit incomingMessage(frame.data());
        } else if (m_inBuffer.size() == sizeBefore) {
            break;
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
    // Connected before the attempt starts, so that a failure reported at once still
    // schedules the next one.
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

void ClientConnection::dropSocket()
{
    if (m_socket == nullptr) {
        return;
    }
    m_socket->disconnect(this);
    m_socket->deleteLater();
    m_socket = nullptr;
}

void ClientConnection::scheduleNextConnectionAttempt()
{
    if (m_isAttemptScheduled) {
        return;
    }
    m_isAttemptScheduled = true;
    const int delaySec = 1 + int(QRandomGenerator::global()->bounded(kMaxReconnectDelaySec));
    qDebug().noquote() << "Next connection attempt will occur in ~" << delaySec << "seconds.";
    QTimer::singleShot(delaySec * 1000, this, &ClientConnection::renewSocket);
}

} // namespace pelgar_server_control_executor_impl

/*
 * Owns the connection to one SMTP server and moves it through its states in setState. Connecting
 * builds a fresh socket and line reader, Connected hands the dialogue to an
 * SmtpSessionEstablisher, and that object's end state leads to Ready or to fail(). Failures go
 * through fail(), which stores m_lastError before entering Disconnected, because the teardown
 * there reads it to decide on QUIT and on a reconnect. Callbacks from the socket can arrive during
 * these steps, so the order of disconnecting, closing and clearing pointers matters.
 */
#include "SmtpSocket.h"

#include "DescriptorReserve.h"
#include "SmtpSessionEstablisher.h"

#include <QDebug>
#include <QSslSocket>
#include <QTimer>

namespace email_kit_impl {

namespace smtp_socket {

constexpr int kReconnectDelayMs = 5000;

} // namespace smtp_socket

// The kind chosen here decides on a retry: Connection is tried again, Encryption and Other are
// not. A host that is not found falls to Other.
SmtpSocketError SmtpSocketError::fromSocketError(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::UnknownSocketError:
        // QAbstractSocket reports this value when no error has occurred. The null result has kind
        // 0, which still counts as retryable.
        return SmtpSocketError();
    case QAbstractSocket::ConnectionRefusedError:
    case QAbstractSocket::RemoteHostClosedError:
    case QAbstractSocket::SocketResourceError:
    case QAbstractSocket::SocketTimeoutError:
    case QAbstractSocket::NetworkError:
    case QAbstractSocket::OperationError:
    case QAbstractSocket::TemporaryError:
        return SmtpSocketError(Connection);
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return SmtpSocketError(Encryption);
    default:
        return SmtpSocketError(Other);
    }
}

SmtpClientError SmtpSocketError::toSmtpClientError() const
{
    switch (kind) {
    case 0:
        return SmtpClientError::NoError;
    case Connection:
    case Encryption:
    case Reserve:
        return SmtpClientError::ConnectionError;
    case ServerReply:
        return SmtpClientError::SmtpServerError;
    case Authentication:
        return SmtpClientError::AuthError;
    default:
        return SmtpClientError::InconsistentStateError;
    }
}

SmtpSocket::SmtpSocket(const SmtpClientConfig& config, QObject* parent)
    : QObject(parent)
    , m_config(config)
{
    // Connecting waits for the event loop, so the creator can attach to the signals first.
    QTimer::singleShot(0, this, &SmtpSocket::reconnect);
}

// The teardown may also arm the reconnect timer, but that timer has this object as its context and
// dies with it.
SmtpSocket::~SmtpSocket()
{
    // An idle ready session ends with QUIT.
    setState(Disconnected);
}

// In Ready m_sslSocket is set: the teardown changes m_state before it clears the pointer.
void SmtpSocket::write(const QByteArray& bytes)
{
    if (m_state == Ready) {
        m_sslSocket->write(bytes);
    }
}

// Meant for the Disconnected state, where no socket is held: the Connecting step overwrites
// m_sslSocket without closing a previous one.
void SmtpSocket::reconnect()
{
    setState(Connecting);
}

void SmtpSocket::setState(State newState)
{
    if (newState == m_state) {
        return;
    }
    const State previous = m_state;
    // Set before the work below, since that work can call back into this object.
    m_state = newState;
    switch (newState) {
    case Connecting: {
        qInfo().noquote() << "Connecting to:" << m_config.host << m_config.port;
        m_lastError = SmtpSocketError();
        m_isRefusedInReserve = false;
        m_sslSocket = new QSslSocket(this);
        m_sslSocket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
        connect(m_sslSocket, &QAbstractSocket::stateChanged, this, &SmtpSocket::onSocketStateChanged);
        connect(m_sslSocket, &QAbstractSocket::connected, this, &SmtpSocket::onSocketConnected);
        connect(m_sslSocket, &QAbstractSocket::errorOccurred, this, &SmtpSocket::onSocketErrorOccured);
        connect(m_sslSocket, &QSslSocket::sslErrors, this, &SmtpSocket::onSocketSslErrorsOccured);
        auto* reader = new SmtpLineReader(m_sslSocket, m_sslSocket);
        m_lineReader = reader;
        connect(reader, &SmtpLineReader::ready, this, &SmtpSocket::newSmtpLine);
        connect(reader, &SmtpLineReader::lineTooLong, this, &SmtpSocket::onLineTooLong);
        if (m_config.host.isEmpty()) {
            // Qt closes such a socket without an error, which would read as worth retrying.
            QMetaObject::invokeMethod(
                this, [this] { onSocketErrorOccured(QAbstractSocket::HostNotFoundError); }, Qt::QueuedConnection);
            break;
        }
        // Always plain TCP first: the session set-up starts TLS.
        m_sslSocket->connectToHost(m_config.host, m_config.port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
        break;
    }
    case Connected:
        qInfo().noquote() << "Connected to:" << m_config.host << m_config.port;
        m_establisher = new SmtpSessionEstablisher(this);
        connect(m_establisher, &SmtpSessionEstablisher::stateChanged, this,
            &SmtpSocket::onSmtpSessionEstablisherStateChanged);
        break;
    case Ready:
        // The replies to mail commands also come through newSmtpLine and must not reach the
        // establisher.
        discardEstablisher();
        break;
    case Disconnected:
        qInfo().noquote() << "Connection closed:" << m_config.host << m_config.port;
        discardEstablisher();
        if (m_sslSocket != nullptr) {
            // QUIT is sent only from a session that was ready and has not failed.
            if (m_lastError.isNull && previous == Ready) {
                m_sslSocket->write("QUIT\r\n");
            }
            // Pushes QUIT out now, because in the destructor the socket is deleted before the
            // event loop runs again.
            if (m_sslSocket->bytesToWrite() > 0) {
                m_sslSocket->flush();
            }
            // Cut off before closing. Otherwise the unconnected state could reach
            // onSocketStateChanged and replace m_lastError: an Authentication error, kind 4, would
            // become a null one, kind 0, and be retried below.
            m_sslSocket->disconnect(this);
            m_lineReader->disconnect(this);
            m_sslSocket->disconnectFromHost();
            // Deleted later because this step may be running inside one of the socket's own
            // signals.
            m_sslSocket->deleteLater();
            m_sslSocket = nullptr;
            m_lineReader = nullptr;
        }
        // True for kind 0 as well, so a connection that closed without an error is also opened
        // again.
        if (m_lastError.isRetryable()) {
            QTimer::singleShot(smtp_socket::kReconnectDelayMs, Qt::CoarseTimer, this, &SmtpSocket::reconnect);
        }
        break;
    }
    emit stateChanged();
}

void SmtpSocket::discardEstablisher()
{
    if (m_establisher != nullptr) {
        // It may be announcing its end right now: it does nothing more, and goes later.
        m_establisher->disconnect(this);
        // Stops further lines from reaching the object while it waits for its deletion.
        disconnect(this, nullptr, m_establisher, nullptr);
        m_establisher->deleteLater();
        m_establisher = nullptr;
    }
}

// When already Disconnected only m_lastError changes; no signal is emitted and no timer is
// started.
void SmtpSocket::fail(const SmtpSocketError& error)
{
    m_lastError = error;
    setState(Disconnected);
}

void SmtpSocket::onSocketStateChanged(QAbstractSocket::SocketState socketState)
{
    if (m_isRefusedInReserve) {
        return;
    }
    // An error signal normally comes first, and its teardown disconnects this slot; what arrives
    // here is a socket that closed without one.
    if (socketState == QAbstractSocket::UnconnectedState) {
        const SmtpSocketError error = SmtpSocketError::fromSocketError(m_sslSocket->error());
        if (!error.isNull) {
            qWarning().noquote() << "Socket Error:" << m_sslSocket->error();
        }
        fail(error);
    } else if (socketState == QAbstractSocket::ConnectingState
        && DescriptorReserve::isConnectionInReserve(DescriptorReserve::lowestFreeDescriptor())) {
        // Announced just before the socket takes its descriptor, the lowest one free; Qt takes it
        // right after this returns, so the socket is closed on the next turn.
        m_isRefusedInReserve = true;
        QTimer::singleShot(0, this, &SmtpSocket::failInReserve);
    }
}

void SmtpSocket::onSocketConnected()
{
    if (m_isRefusedInReserve) {
        return;
    }
    // Only now does the socket tell its descriptor: one taken in the reserve after all (by a race
    // with another thread, or for a further address of the host) is caught here.
    if (DescriptorReserve::isConnectionInReserve(m_sslSocket->socketDescriptor())) {
        m_isRefusedInReserve = true;
        failInReserve();
        return;
    }
    setState(Connected);
}

// The pointer can be null when the connection was torn down before the queued call ran. After
// abort() it is kept, so that the Disconnected step still deletes the socket.
void SmtpSocket::failInReserve()
{
    if (m_sslSocket != nullptr) {
        // Closed now and silently: its unconnected state must not read as a failure worth retrying.
        m_sslSocket->disconnect(this);
        m_sslSocket->abort();
    }
    fail(SmtpSocketError(SmtpSocketError::Reserve));
}

void SmtpSocket::onSocketErrorOccured(QAbstractSocket::SocketError error)
{
    if (m_isRefusedInReserve) {
        return;
    }
    qWarning().noquote() << "Socket Error:" << error;
    fail(SmtpSocketError::fromSocketError(error));
}

// The resulting handshake error maps to Encryption, so a rejected certificate is not retried.
void SmtpSocket::onSocketSslErrorsOccured(const QList<QSslError>& errors)
{
    // Nothing is ignored: the handshake fails and the error path reports it.
    qWarning().noquote() << "SSL Handshake failed:" << errors;
}

void SmtpSocket::onLineTooLong()
{
    qWarning().noquote() << "SMTP server sent a line longer than" << SmtpLineReader::kMaxLineLength << "bytes";
    fail(SmtpSocketError(SmtpSocketError::ServerReply));
}

void SmtpSocket::onSmtpSessionEstablisherStateChanged()
{
    if (m_establisher == nullptr) {
        return;
    }
    switch (m_establisher->state()) {
    case SmtpSessionEstablisher::SessionReady:
        // Discards the establisher while it is still emitting, which is why its deletion is
        // deferred.
        setState(Ready);
        break;
    case SmtpSessionEstablisher::AuthFailed:
        fail(SmtpSocketError(SmtpSocketError::Authentication));
        break;
    case SmtpSessionEstablisher::EncryptionUnavailable:
        fail(SmtpSocketError(SmtpSocketError::Encryption));
        break;
    case SmtpSessionEstablisher::SessionFailed:
        fail(SmtpSocketError(SmtpSocketError::ServerReply));
        break;
    // Progress between Waiting states is announced too and needs no action here.
    default:
        break;
    }
}

} // namespace email_kit_impl

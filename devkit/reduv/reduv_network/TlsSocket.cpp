#include "TlsSocket.h"

#include "EpollEventDispatcher.h"
#include "OpenSslCertificateHolder.h"
#include "TlsServerContext.h"

#include <QDebug>
#include <QHostAddress>
#include <QPointer>
#include <QScopedValueRollback>
#include <QSocketNotifier>
#include <QSslSocket>
#include <QTimerEvent>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <utility>

namespace reduv_network_impl {

namespace {

// One TLS record's worth of plain bytes per read call.
constexpr int kReadChunkBytes = 16384;
// Consumed input is moved out of the way only past this much, so reading stays linear.
constexpr qsizetype kInputCompactBytes = 65536;

// OpenSSL writes to the descriptor with write(), which raises SIGPIPE when the peer has reset
// the connection and would end the process; the failure is read from the return value instead.
void ignoreBrokenPipes()
{
    std::signal(SIGPIPE, SIG_IGN);
}

bool readAddress(int (*query)(int, sockaddr*, socklen_t*), qintptr descriptor, QHostAddress* address, quint16* port)
{
    sockaddr_storage storage {};
    socklen_t length = sizeof(storage);
    if (query(int(descriptor), reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
        return false;
    }
    address->setAddress(reinterpret_cast<const sockaddr*>(&storage));
    if (storage.ss_family == AF_INET) {
        *port = ntohs(reinterpret_cast<const sockaddr_in*>(&storage)->sin_port);
    } else if (storage.ss_family == AF_INET6) {
        *port = ntohs(reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_port);
    }
    return true;
}

} // namespace

// The options a server socket is given, by their system names.
bool nativeOption(QAbstractSocket::SocketOption option, int* level, int* name)
{
    switch (option) {
    case QAbstractSocket::LowDelayOption:
        *level = IPPROTO_TCP;
        *name = TCP_NODELAY;
        return true;
    case QAbstractSocket::KeepAliveOption:
        *level = SOL_SOCKET;
        *name = SO_KEEPALIVE;
        return true;
    case QAbstractSocket::SendBufferSizeSocketOption:
        *level = SOL_SOCKET;
        *name = SO_SNDBUF;
        return true;
    case QAbstractSocket::ReceiveBufferSizeSocketOption:
        *level = SOL_SOCKET;
        *name = SO_RCVBUF;
        return true;
    default:
        return false;
    }
}

} // namespace reduv_network_impl

TlsSocket::TlsSocket(std::shared_ptr<const TlsServerContext> context, QObject* parent)
    : QTcpSocket(parent)
    , m_context(std::move(context))
{
}

TlsSocket::~TlsSocket()
{
    shutDown(false, false);
    // What the base destructor would otherwise try to close a second time.
    setSocketState(UnconnectedState);
}

bool TlsSocket::setSocketDescriptor(qintptr socketDescriptor, SocketState, OpenMode)
{
    using namespace reduv_network_impl;
    if (m_descriptor != -1 || m_context == nullptr || socketDescriptor < 0) {
        return false;
    }
    QHostAddress peer;
    QHostAddress local;
    quint16 peerPort = 0;
    quint16 localPort = 0;
    if (!readAddress(&getpeername, socketDescriptor, &peer, &peerPort)
        || !readAddress(&getsockname, socketDescriptor, &local, &localPort)) {
        setSocketError(UnsupportedSocketOperationError);
        return false;
    }
    const int flags = fcntl(int(socketDescriptor), F_GETFL);
    if (flags == -1 || fcntl(int(socketDescriptor), F_SETFL, flags | O_NONBLOCK) == -1) {
        return false;
    }
    ignoreBrokenPipes();
    m_ssl = SSL_new(m_context->handle());
    if (m_ssl == nullptr || SSL_set_fd(m_ssl, int(socketDescriptor)) != 1) {
        OpenSslCertificateHolder::lastErrorText();
        SSL_free(m_ssl);
        m_ssl = nullptr;
        return false;
    }
    SSL_set_accept_state(m_ssl);
    m_descriptor = socketDescriptor;
    m_hasReadEnded = false;
    setPeerAddress(peer);
    setPeerPort(peerPort);
    setLocalAddress(local);
    setLocalPort(localPort);
    setSocketState(ConnectedState);
    // Unbuffered: the decrypted bytes wait here, not in a second buffer of the device.
    QIODevice::open(QIODevice::ReadWrite | QIODevice::Unbuffered);

    m_readNotifier = new QSocketNotifier(socketDescriptor, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &TlsSocket::onReadable);
    // A full handshake signs for milliseconds: the thread's established connections go first.
    EpollEventDispatcher::setDeferrable(m_readNotifier, true);
    // The write notifier is made when a write first blocks: most connections never fill
    // their kernel buffer, and an idle one should not keep a second notifier.
    return true;
}

bool TlsSocket::isSessionReused() const
{
    return m_isSessionReused;
}

qint64 TlsSocket::receivedBytes() const
{
    // Records are read one at a time, never ahead: the count ends where the handshake did until
    // the peer sends more.
    return m_ssl == nullptr ? 0 : qint64(BIO_number_read(SSL_get_rbio(m_ssl)));
}

QByteArray TlsSocket::peekInput(qint64 maxSize)
{
    // Bytes already in the device's buffer come first; only QIODevice reaches them.
    if (QIODevice::bytesAvailable() > 0) {
        return peek(maxSize);
    }
    return m_input.mid(m_inputOffset, std::min(maxSize, bufferedInput()));
}

QByteArray peekSocketInput(QTcpSocket* socket, qint64 maxSize)
{
    auto* tls = qobject_cast<TlsSocket*>(socket);
    return tls != nullptr ? tls->peekInput(maxSize) : socket->peek(maxSize);
}

bool hasPeerSentAnything(const QAbstractSocket* socket)
{
    if (hasUnreadSocketInput(socket)) {
        return true;
    }
    const auto* tls = qobject_cast<const TlsSocket*>(socket);
    return tls != nullptr && tls->receivedBytes() > (tls->isEncrypted() ? tls->handshakeBytes() : 0);
}

qintptr socketDescriptorOf(const QAbstractSocket* socket)
{
    const auto* tls = qobject_cast<const TlsSocket*>(socket);
    return tls != nullptr ? tls->descriptor() : socket->socketDescriptor();
}

bool hasUnreadSocketInput(const QAbstractSocket* socket)
{
    const auto* ssl = qobject_cast<const QSslSocket*>(socket);
    if (socket->bytesAvailable() > 0 || (ssl != nullptr && ssl->encryptedBytesAvailable() > 0)) {
        return true;
    }
    const qintptr descriptor = socketDescriptorOf(socket);
    int unread = 0;
    return descriptor >= 0 && ::ioctl(int(descriptor), FIONREAD, &unread) == 0 && unread > 0;
}

qint64 TlsSocket::bytesAvailable() const
{
    return QIODevice::bytesAvailable() + bufferedInput();
}

qint64 TlsSocket::bytesToWrite() const
{
    return m_output.size() - m_outputOffset;
}

bool TlsSocket::canReadLine() const
{
    return QIODevice::canReadLine() || m_input.indexOf('\n', m_inputOffset) >= 0;
}

void TlsSocket::setReadBufferSize(qint64 size)
{
    QTcpSocket::setReadBufferSize(size);
    m_readLimit = std::max<qint64>(0, size);
    schedulePump();
}

void TlsSocket::setSocketOption(QAbstractSocket::SocketOption option, const QVariant& value)
{
    int level = 0;
    int name = 0;
    if (m_descriptor == -1 || !reduv_network_impl::nativeOption(option, &level, &name)) {
        return;
    }
    const int flag = value.toInt();
    setsockopt(int(m_descriptor), level, name, &flag, sizeof(flag));
}

QVariant TlsSocket::socketOption(QAbstractSocket::SocketOption option)
{
    int level = 0;
    int name = 0;
    if (m_descriptor == -1 || !reduv_network_impl::nativeOption(option, &level, &name)) {
        return QVariant();
    }
    int flag = 0;
    socklen_t length = sizeof(flag);
    if (getsockopt(int(m_descriptor), level, name, &flag, &length) != 0) {
        return QVariant();
    }
    if (option == LowDelayOption || option == KeepAliveOption) {
        return flag != 0 ? 1 : 0;
    }
    return flag;
}

void TlsSocket::disconnectFromHost()
{
    if (m_descriptor == -1 || m_isClosing) {
        return;
    }
    if (bytesToWrite() > 0) {
        m_isClosing = true;
        setSocketState(ClosingState);
        emit stateChanged(ClosingState);
        schedulePump();
        return;
    }
    shutDown(true, true);
}

void TlsSocket::close()
{
    // abort() ends the write channel before it closes; a plain close sends what waits first.
    const bool isAbort = writeChannelCount() == 0;
    QIODevice::close();
    m_input.clear();
    m_inputOffset = 0;
    if (isAbort) {
        m_output.clear();
        m_outputOffset = 0;
        shutDown(false, true);
        return;
    }
    disconnectFromHost();
}

void TlsSocket::shutDownOutput()
{
    if (m_descriptor == -1 || m_isEndingOutput) {
        return;
    }
    m_isEndingOutput = true;
    if (bytesToWrite() == 0) {
        endOutput();
    }
    updateNotifiers();
}

void TlsSocket::endOutput()
{
    if (m_hasOutputEnded || m_descriptor == -1) {
        return;
    }
    if (m_isEncrypted) {
        ERR_clear_error();
        const int result = SSL_shutdown(m_ssl);
        if (result < 0 && SSL_get_error(m_ssl, result) == SSL_ERROR_WANT_WRITE) {
            // The alert waits in OpenSSL until the kernel takes it.
            m_isWriteBlocked = true;
            return;
        }
        ERR_clear_error();
    }
    m_hasOutputEnded = true;
    ::shutdown(int(m_descriptor), SHUT_WR);
}

qint64 TlsSocket::readData(char* data, qint64 maxSize)
{
    const bool wasFull = m_readLimit > 0 && bufferedInput() >= m_readLimit;
    qint64 count = std::min(maxSize, bufferedInput());
    if (count > 0) {
        std::copy_n(m_input.constData() + m_inputOffset, count, data);
        m_inputOffset += count;
    }
    if (m_inputOffset == m_input.size()) {
        // Nothing kept while idle.
        m_input.clear();
        m_inputOffset = 0;
        if (m_isReadingThrough) {
            // A large frame is not copied through a buffer of ours first.
            count += readDirect(data + count, maxSize - count);
        }
    }
    if (count <= 0) {
        return state() == ConnectedState ? 0 : -1;
    }
    if (wasFull) {
        schedulePump();
    }
    return count;
}

qint64 TlsSocket::readDirect(char* data, qint64 maxSize)
{
    if (maxSize <= 0 || !m_isEncrypted || m_descriptor == -1 || m_isPumping || m_hasReadEnded || !m_failure.isEmpty()) {
        return 0;
    }
    qint64 count = 0;
    while (count < maxSize) {
        const int result = readRecord(data + count, maxSize - count);
        if (result <= 0) {
            break;
        }
        count += result;
    }
    // The end, a wish to write, or bytes OpenSSL decrypted beyond what was asked for are the
    // pump's to handle; so is a write that waited for input this read may have taken.
    if (m_hasReadEnded || m_wantsWriteForRead || (count > 0 && m_wantsReadForWrite) || SSL_has_pending(m_ssl) == 1) {
        schedulePump();
    }
    return count;
}

int TlsSocket::readRecord(char* data, qint64 maxSize)
{
    ERR_clear_error();
    const int result = SSL_read(m_ssl, data, int(std::min<qint64>(maxSize, std::numeric_limits<int>::max())));
    if (result > 0) {
        return result;
    }
    const int error = SSL_get_error(m_ssl, result);
    if (error == SSL_ERROR_WANT_READ) {
        return 0;
    }
    if (error == SSL_ERROR_WANT_WRITE) {
        m_wantsWriteForRead = true;
        return 0;
    }
    if (error != SSL_ERROR_ZERO_RETURN && (error != SSL_ERROR_SYSCALL || errno != 0)) {
        const int systemError = error == SSL_ERROR_SYSCALL ? errno : 0;
        QString cause = OpenSslCertificateHolder::lastErrorText().join(QStringLiteral("; "));
        // A reset or a broken connection leaves OpenSSL's queue empty: the system's own error tells it.
        if (cause.isEmpty() && systemError != 0) {
            cause = qt_error_string(systemError);
        }
        const QString reason = QStringLiteral("TLS read failed: ") + cause;
        qDebug().noquote() << reason;
        // The reader that sees the connection end can tell why.
        setErrorString(reason);
        setSocketError(RemoteHostClosedError);
    }
    m_hasReadEnded = true;
    return -1;
}

qint64 TlsSocket::writeData(const char* data, qint64 size)
{
    if (m_descriptor == -1 || m_isClosing || m_isEndingOutput) {
        return -1;
    }
    // At once when nothing waits ahead of it; errors surface from the event loop, not
    // from inside the caller's write.
    if (!m_isEncrypted || m_isPumping) {
        m_output.append(data, size);
        return size;
    }
    if (bytesToWrite() == 0) {
        // Straight from the caller's bytes: only what the kernel does not take yet is copied
        // to wait. A large answer would otherwise pass through a fresh buffer of its size.
        const qint64 sent = sendRecords(data, size);
        m_output.append(data + sent, size - sent);
    } else {
        m_output.append(data, size);
        writeOut();
    }
    updateNotifiers();
    return size;
}

void TlsSocket::onReadable()
{
    m_wantsReadForWrite = false;
    pump();
}

void TlsSocket::onWritable()
{
    m_isWriteBlocked = false;
    m_wantsWriteForRead = false;
    const QPointer<TlsSocket> self(this);
    pump();
    if (self != nullptr) {
        reportWritten();
    }
}

void TlsSocket::scheduleWrittenReport()
{
    // A timer of the socket itself rather than a QTimer child, which every connection that
    // ever wrote would keep for its life.
    if (m_writtenReportTimerId == 0) {
        m_writtenReportTimerId = startTimer(0);
    }
}

void TlsSocket::stopWrittenReport()
{
    if (m_writtenReportTimerId != 0) {
        killTimer(std::exchange(m_writtenReportTimerId, 0));
    }
}

void TlsSocket::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_writtenReportTimerId || m_writtenReportTimerId == 0) {
        QTcpSocket::timerEvent(event);
        return;
    }
    stopWrittenReport();
    reportWritten();
}

void TlsSocket::reportWritten()
{
    if (m_descriptor == -1) {
        return;
    }
    const QPointer<TlsSocket> self(this);
    if (m_unreportedWritten > 0) {
        emit bytesWritten(std::exchange(m_unreportedWritten, 0));
        if (self == nullptr || m_descriptor == -1) {
            return;
        }
    }
    if (m_isClosing && bytesToWrite() == 0) {
        shutDown(true, true);
        return;
    }
    if (m_isEndingOutput && bytesToWrite() == 0) {
        endOutput();
    }
    updateNotifiers();
}

void TlsSocket::schedulePump()
{
    if (m_isPumpScheduled || m_descriptor == -1) {
        return;
    }
    m_isPumpScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_isPumpScheduled = false;
            pump();
        },
        Qt::QueuedConnection);
}

void TlsSocket::pump()
{
    if (m_isPumping || m_descriptor == -1) {
        return;
    }
    const QPointer<TlsSocket> self(this);
    {
        const QScopedValueRollback<bool> pumping(m_isPumping, true);
        if (m_failure.isEmpty() && !m_isEncrypted && !handshake()) {
            if (self != nullptr && m_descriptor != -1 && m_failure.isEmpty()) {
                updateNotifiers();
            }
            if (self == nullptr || m_failure.isEmpty()) {
                return;
            }
        }
        if (m_failure.isEmpty()) {
            writeOut();
        }
    }
    if (!m_failure.isEmpty()) {
        fail(m_failure);
        return;
    }
    readIn();
    if (self != nullptr && m_descriptor != -1) {
        if (m_isClosing && bytesToWrite() == 0) {
            shutDown(true, true);
            return;
        }
        if (m_isEndingOutput && bytesToWrite() == 0) {
            endOutput();
        }
        updateNotifiers();
    }
}

bool TlsSocket::handshake()
{
    ERR_clear_error();
    const int result = SSL_do_handshake(m_ssl);
    if (result == 1) {
        m_isEncrypted = true;
        m_handshakeBytes = receivedBytes();
        EpollEventDispatcher::setDeferrable(m_readNotifier, false);
        m_isSessionReused = SSL_session_reused(m_ssl) == 1;
        const QPointer<TlsSocket> self(this);
        emit encrypted();
        return self != nullptr && m_descriptor != -1;
    }
    switch (SSL_get_error(m_ssl, result)) {
    case SSL_ERROR_WANT_READ:
        return false;
    case SSL_ERROR_WANT_WRITE:
        m_isWriteBlocked = true;
        return false;
    default:
        m_failure = QStringLiteral("TLS handshake failed: ")
            + OpenSslCertificateHolder::lastErrorText().join(QStringLiteral("; "));
        setSocketError(SslHandshakeFailedError);
        return false;
    }
}

qint64 TlsSocket::sendRecords(const char* data, qint64 size)
{
    qint64 sent = 0;
    while (sent < size && m_failure.isEmpty()) {
        ERR_clear_error();
        const int chunk = int(std::min<qint64>(size - sent, 1 << 20));
        const int result = SSL_write(m_ssl, data + sent, chunk);
        if (result > 0) {
            sent += result;
            m_unreportedWritten += result;
            continue;
        }
        switch (SSL_get_error(m_ssl, result)) {
        case SSL_ERROR_WANT_WRITE:
            m_isWriteBlocked = true;
            return sent;
        case SSL_ERROR_WANT_READ:
            m_wantsReadForWrite = true;
            return sent;
        default:
            m_failure = QStringLiteral("TLS write failed: ")
                + OpenSslCertificateHolder::lastErrorText().join(QStringLiteral("; "));
            setSocketError(RemoteHostClosedError);
            if (!m_isPumping) {
                schedulePump();
            }
            return sent;
        }
    }
    return sent;
}

void TlsSocket::writeOut()
{
    m_outputOffset += sendRecords(m_output.constData() + m_outputOffset, bytesToWrite());
    if (bytesToWrite() == 0) {
        m_output.clear();
        m_outputOffset = 0;
        if (m_isEndingOutput && m_failure.isEmpty()) {
            endOutput();
        }
    }
}

void TlsSocket::readIn()
{
    using namespace reduv_network_impl;
    const QPointer<TlsSocket> self(this);
    // Reading through, the first record is told at once: the reader takes the rest straight from
    // the connection (readData). Whatever it leaves is read ahead here, up to the read limit.
    for (bool isFirstRecord = true; !m_hasReadEnded && m_descriptor != -1; isFirstRecord = false) {
        bool hasRead = false;
        {
            const QScopedValueRollback<bool> pumping(m_isPumping, true);
            while (m_readLimit == 0 || bufferedInput() < m_readLimit) {
                if (m_inputOffset > kInputCompactBytes && m_inputOffset * 2 > m_input.size()) {
                    m_input.remove(0, m_inputOffset);
                    m_inputOffset = 0;
                }
                const qsizetype oldSize = m_input.size();
                m_input.resize(oldSize + kReadChunkBytes);
                const int result = readRecord(m_input.data() + oldSize, kReadChunkBytes);
                m_input.resize(oldSize + std::max(result, 0));
                if (result <= 0) {
                    break;
                }
                hasRead = true;
                if (isFirstRecord && m_isReadingThrough && !m_isEmittingReadyRead) {
                    break;
                }
            }
        }
        if (!hasRead || m_isEmittingReadyRead) {
            break;
        }
        // Not a scoped rollback: a receiver may delete the socket.
        m_isEmittingReadyRead = true;
        emit readyRead();
        if (self == nullptr) {
            return;
        }
        m_isEmittingReadyRead = false;
        if (!isFirstRecord || !m_isReadingThrough) {
            break;
        }
    }
    if (bufferedInput() == 0) {
        m_input.clear();
        m_inputOffset = 0;
    }
    if (m_hasReadEnded && m_descriptor != -1) {
        emit readChannelFinished();
        if (self != nullptr) {
            shutDown(false, true);
        }
    }
}

void TlsSocket::updateNotifiers()
{
    if (m_descriptor == -1) {
        return;
    }
    const bool hasRoom = m_readLimit == 0 || bufferedInput() < m_readLimit;
    m_readNotifier->setEnabled(!m_isEncrypted || hasRoom || m_wantsReadForWrite);
    const bool isWriteAwaited = m_isWriteBlocked || m_wantsWriteForRead || (m_isClosing && bytesToWrite() == 0);
    if (isWriteAwaited && m_writeNotifier == nullptr) {
        m_writeNotifier = new QSocketNotifier(m_descriptor, QSocketNotifier::Write, this);
        connect(m_writeNotifier, &QSocketNotifier::activated, this, &TlsSocket::onWritable);
    }
    if (m_writeNotifier != nullptr) {
        m_writeNotifier->setEnabled(isWriteAwaited);
    }
    // Bytes that went out at once are reported from the next turn of the event loop; the write
    // notifier would cost two epoll_ctl calls and a wake-up for every write.
    if (m_unreportedWritten > 0 && !m_isWriteBlocked) {
        scheduleWrittenReport();
    }
    // Records OpenSSL already decrypted raise no notification of the descriptor.
    if (m_isEncrypted && hasRoom && SSL_has_pending(m_ssl) == 1) {
        schedulePump();
    }
}

void TlsSocket::fail(const QString reason)
{
    qDebug().noquote() << reason;
    m_failure.clear();
    setErrorString(reason);
    const QPointer<TlsSocket> self(this);
    emit errorOccurred(error());
    if (self != nullptr) {
        shutDown(false, true);
    }
}

void TlsSocket::shutDown(bool isGraceful, bool emitSignals)
{
    if (m_descriptor == -1) {
        return;
    }
    if (isGraceful && m_isEncrypted && !m_hasOutputEnded) {
        ERR_clear_error();
        // One try at the close_notify; the peer learns of the close from the descriptor anyway.
        SSL_shutdown(m_ssl);
    }
    ERR_clear_error();
    // What reached the wire is accounted for before the end is told.
    const qint64 unreported = std::exchange(m_unreportedWritten, 0);
    stopWrittenReport();
    for (QSocketNotifier* notifier : { m_readNotifier, m_writeNotifier }) {
        if (notifier != nullptr) {
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
    }
    m_readNotifier = nullptr;
    m_writeNotifier = nullptr;
    SSL_free(m_ssl);
    m_ssl = nullptr;
    ::close(int(m_descriptor));
    m_descriptor = -1;
    m_output.clear();
    m_outputOffset = 0;
    m_isClosing = false;
    m_isEndingOutput = false;
    m_hasOutputEnded = false;
    setSocketState(UnconnectedState);
    if (emitSignals) {
        const QPointer<TlsSocket> self(this);
        if (isGraceful && unreported > 0) {
            emit bytesWritten(unreported);
            if (self == nullptr) {
                return;
            }
        }
        emit stateChanged(UnconnectedState);
        if (self != nullptr) {
            emit disconnected();
        }
    }
}

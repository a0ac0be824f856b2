/*
 * Binds a listening socket, takes connections from its queue in its own accept loop, and turns
 * each into a socket or hands the bare descriptor to a handler. The constructor prepares TLS,
 * binds and creates the notifier that wakes acceptPending, which passes descriptors on to
 * incomingConnection. When accepting fails, the notifier is switched off and a single-shot timer
 * calls acceptPending again, which switches it back on. A refused descriptor is closed here;
 * otherwise its ownership moves on with the handler call or the new socket.
 */
#include "TcpListener.h"

#include "DescriptorReserve.h"
#include "HostPort.h"
#include "LogRateLimiter.h"
#include "TlsServerContext.h"
#include "TlsSocket.h"

#include <QDebug>
#include <QFile>
#include <QHostAddress>
#include <QSocketNotifier>
#include <QTimer>

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

TcpListener::TcpListener(
    const HostPort& address, const QSslCertificate& certificate, const QSslKey& key, QObject* parent)
    : QTcpServer(parent)
    , m_certificate(certificate)
    , m_key(key)
    , m_acceptRetryTimer(new QTimer(this))
{
    raiseOpenFilesLimit();
    if (!m_certificate.isNull()) {
        QString error;
        m_tlsContext = TlsServerContext::create(m_certificate, m_key, &error);
        if (m_tlsContext == nullptr) {
            // Never plain text in its place: such connections are closed.
            qCritical().noquote() << "Cannot serve TLS with the certificate: " + error;
        }
    }
    m_acceptRetryTimer->setSingleShot(true);
    m_acceptRetryTimer->setInterval(kAcceptRetryMsec);
    connect(m_acceptRetryTimer, &QTimer::timeout, this, &TcpListener::acceptPending);

    qDebug().noquote() << "Starting listening on " + address.toHostPortString() + "...";
    // A burst of logins must not overflow the queue of connections not yet accepted.
    setListenBacklogSize(systemListenBacklog());
    // On failure m_acceptNotifier stays null. That is harmless because the retry timer is started
    // only from within acceptPending, which then has nothing to call it.
    if (!listenOn(this, address)) {
        return;
    }
    // Accepted here rather than by QTcpServer, which retries an accept that fails for want of
    // descriptors at once and for ever.
    pauseAccepting();
    m_acceptNotifier = new QSocketNotifier(socketDescriptor(), QSocketNotifier::Read, this);
    connect(m_acceptNotifier, &QSocketNotifier::activated, this, &TcpListener::acceptPending);
    // The address is read back from the server, since for port 0 the system picks the real port.
    qInfo().noquote() << "Successfully bound to "
            + HostPort(serverAddress().toString(), serverPort()).toHostPortString()
            + ". Waiting for incoming connections.";
}

TcpListener::~TcpListener() = default;

bool TcpListener::canListenOn(const HostPort& address)
{
    QTcpServer probe;
    return listenOn(&probe, address);
}

QHostAddress TcpListener::hostAddressOf(const HostPort& address)
{
    QString host = address.host();
    // "[::1]" has 5 characters, so mid(1, 3) gives "::1". A bare "[]" is left as it is and fails
    // to parse below.
    if (host.size() > 2 && host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'))) {
        host = host.mid(1, host.size() - 2);
    }
    QHostAddress hostAddress;
    if (!hostAddress.setAddress(host)) {
        qCritical().noquote() << "Cannot listen on " + address.toHostPortString() + ". The host is not an IP address.";
        return QHostAddress();
    }
    return hostAddress;
}

bool TcpListener::isAddressLiteral(const HostPort& address)
{
    return !hostAddressOf(address).isNull();
}

bool TcpListener::listenOn(QTcpServer* server, const HostPort& address)
{
    const QHostAddress hostAddress = hostAddressOf(address);
    if (hostAddress.isNull()) {
        return false;
    }
    if (!server->listen(hostAddress, address.port())) {
        qCritical().noquote() << "Cannot listen on " + address.toHostPortString()
                + ". Error from QTcpServer: " + server->errorString();
        return false;
    }
    return true;
}

int TcpListener::systemListenBacklog()
{
    // The kernel silently cuts a longer backlog down to this value, so asking for exactly it gives
    // the longest queue. An unreadable, non-numeric or overflowing value falls back to the
    // compile-time constant.
    QFile file(QStringLiteral("/proc/sys/net/core/somaxconn"));
    if (file.open(QIODevice::ReadOnly)) {
        bool isNumber = false;
        const int value = file.readAll().trimmed().toInt(&isNumber);
        if (isNumber && value > 0) {
            return value;
        }
    }
    return SOMAXCONN;
}

void TcpListener::raiseOpenFilesLimit()
{
    static std::once_flag once;
    std::call_once(once, [] {
        rlimit limit {};
        if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
            qWarning() << "Cannot read the open files limit.";
            return;
        }
        const rlim_t soft = limit.rlim_cur;
        if (limit.rlim_cur < limit.rlim_max) {
            limit.rlim_cur = limit.rlim_max;
            if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
                // Put back so that the log line below names the limit in force: with soft 1024 and
                // hard 4096, "now" reads 4096 after success and 1024 after a failure.
                limit.rlim_cur = soft;
            }
        }
        const auto text = [](rlim_t value) {
            return value == RLIM_INFINITY ? QStringLiteral("unlimited") : QString::number(quint64(value));
        };
        qInfo().noquote() << "Open files limit: soft " + text(soft) + ", hard " + text(limit.rlim_max) + "; now "
                + text(limit.rlim_cur) + ".";
    });
}

QTcpSocket* TcpListener::createSocket(qintptr socketDescriptor, const std::shared_ptr<const TlsServerContext>& tls)
{
    QTcpSocket* socket = nullptr;
    if (tls != nullptr) {
        socket = new TlsSocket(tls);
    } else {
        socket = new QTcpSocket();
    }
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        // A client that resets its connection before it is taken comes here: a storm of them must not
        // fill the log, nor is it the server's fault.
        REDUV_LIMITED_WARNING().noquote() << "Cannot set socket descriptor: " + QString::number(socketDescriptor) + ".";
        // A TlsSocket that refuses a descriptor has not stored it, so deleting the socket leaves
        // the descriptor open and it has to be closed separately.
        delete socket;
        ::close(int(socketDescriptor));
        return nullptr;
    }
    return socket;
}

void TcpListener::incomingConnection(qintptr socketDescriptor)
{
    // A certificate without a context means TLS setup failed. Going on would hand createSocket a
    // null context, for which it builds a plain QTcpSocket.
    if (!m_certificate.isNull() && m_tlsContext == nullptr) {
        ::close(int(socketDescriptor));
        return;
    }
    // The handler replaces the signal entirely and from here on owns the descriptor, including
    // closing it.
    if (m_descriptorHandler) {
        m_descriptorHandler(socketDescriptor);
        return;
    }
    if (QTcpSocket* socket = createSocket(socketDescriptor, m_tlsContext)) {
        emit newConnection(socket);
    }
}

void TcpListener::acceptPending()
{
    // A bounded batch per wake-up, so that a flood of connections does not starve the rest.
    constexpr int kBatch = 64;
    // Ends a pause when the retry timer made this call. It must precede the loop, where a new
    // failure switches the notifier off again.
    m_acceptNotifier->setEnabled(true);
    for (int i = 0; i < kBatch; ++i) {
        const int descriptor = accept4(int(socketDescriptor()), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (descriptor >= 0) {
            const qint64 limit = DescriptorReserve::openFilesLimit();
            // The system hands out the lowest free number, so getting descriptor 1000 means 0 to
            // 999 are all in use; the number itself shows how full the table is.
            if (DescriptorReserve::isInReserve(descriptor, limit)) {
                // The server's own needs come first: running out of descriptors there ends it.
                ::close(descriptor);
                reportAcceptFailure(
                    QStringLiteral("fewer than the %1 descriptors kept for the server's own needs are free of %2")
                        .arg(DescriptorReserve::reserveFor(limit))
                        .arg(limit));
                pauseAfterFailure();
                return;
            }
            incomingConnection(descriptor);
            continue;
        }
        switch (errno) {
        // The queue is empty, the normal end of a batch. If 100 connections wait, one wake-up
        // takes 64 and the still readable socket triggers another for the remaining 36.
        case EAGAIN:
#if EAGAIN != EWOULDBLOCK
        case EWOULDBLOCK:
#endif
            return;
        // These concern a single call or a single connection, so the next accept may well succeed;
        // each still uses up one of the batch's turns.
        case EINTR:
        case ECONNABORTED:
        case EPROTO:
            continue;
        default:
            reportAcceptFailure(QString::fromLocal8Bit(strerror(errno)));
            pauseAfterFailure();
            return;
        }
    }
}

void TcpListener::pauseAfterFailure()
{
    // A connection that could not be accepted stays queued and keeps the socket readable, so an
    // enabled notifier would fire again at once and spin.
    m_acceptNotifier->setEnabled(false);
    m_acceptRetryTimer->start();
}

void TcpListener::reportAcceptFailure(const QString& reason)
{
    ++m_unloggedAcceptErrors;
    // The timer is invalid until its first start, so the first failure is logged immediately with
    // a count of 1. With retries 100 ms apart, about ten more are then counted before the next
    // line reports them together.
    if (m_lastAcceptErrorLog.isValid() && !m_lastAcceptErrorLog.hasExpired(kAcceptErrorLogIntervalMsec)) {
        return;
    }
    m_lastAcceptErrorLog.start();
    qCritical().noquote() << "Cannot accept a connection: " + reason + " (" + QString::number(m_unloggedAcceptErrors)
            + " time(s) since the last report).";
    m_unloggedAcceptErrors = 0;
}

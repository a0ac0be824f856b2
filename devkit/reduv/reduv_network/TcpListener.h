#pragma once

#include <QElapsedTimer>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>

#include <functional>
#include <memory>

class HostPort;
class QTcpSocket;
class QSocketNotifier;
class QTimer;
class TlsServerContext;

// The server's listening socket. With a certificate every accepted connection is handed out as
// a TlsSocket whose server handshake has already started, otherwise as a plain QTcpSocket; all
// TLS sockets of one listener share one TLS context, built once from the certificate and key.
// Not being able to listen is logged and leaves the listener idle; whether the process ends is
// its owner's call, so that it can end in order.
class TcpListener : public QTcpServer {
    Q_OBJECT

public:
    // Given each accepted descriptor instead of newConnection; may pass it to another thread
    // and make its socket there with createSocket.
    using DescriptorHandler = std::function<void(qintptr socketDescriptor)>;

    // After an accept that failed (out of descriptors, say) or that was refused for the
    // descriptors kept in reserve, accepting resumes this much later.
    static constexpr int kAcceptRetryMsec = 100;
    static constexpr int kAcceptErrorLogIntervalMsec = 1000;
    // The exit code of a server that cannot have its port.
    static constexpr int kCannotListenExitCode = 255;

    // Listens on the address: the host is an address literal, an IPv6 one also in brackets.
    // isListening() is false, and the reason logged, when it cannot.
    TcpListener(
        const HostPort& address, const QSslCertificate& certificate, const QSslKey& key, QObject* parent = nullptr);
    ~TcpListener() override;

    // Whether a listener could have the address now: listens on it and lets it go at once,
    // logging what a listener that cannot logs.
    static bool canListenOn(const HostPort& address);
    // False, logged as a listener that cannot listen logs it, for a host that is no address
    // literal (a host name, say): no bind is tried.
    static bool isAddressLiteral(const HostPort& address);
    // Null, and logged, for a host that is not an address literal, which would make QTcpServer
    // bind every interface.
    static QHostAddress hostAddressOf(const HostPort& address);

    void setDescriptorHandler(DescriptorHandler handler) { m_descriptorHandler = std::move(handler); }
    // Thread-safe: the socket is made on the calling thread, without parent; null (the
    // descriptor closed) when it cannot take the descriptor.
    static QTcpSocket* createSocket(qintptr socketDescriptor, const std::shared_ptr<const TlsServerContext>& tls);
    // Null without a certificate.
    std::shared_ptr<const TlsServerContext> tlsContext() const { return m_tlsContext; }

    // The pending-connection queue asked of the system: its own maximum.
    static int systemListenBacklog();
    // Raises the soft limit of open descriptors to the hard limit, once per process, and logs both.
    static void raiseOpenFilesLimit();

signals:
    // The socket has no parent; the receiver owns it.
    void newConnection(QTcpSocket* socket);

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    static bool listenOn(QTcpServer* server, const HostPort& address);
    // Takes what waits in the listen queue. Out of descriptors, or with only those of the
    // DescriptorReserve left (a connection taken then is closed at once), taking pauses and is
    // tried again shortly, instead of being retried at once in a loop.
    void acceptPending();
    void pauseAfterFailure();
    void reportAcceptFailure(const QString& reason);

    QSslCertificate m_certificate;
    QSslKey m_key;
    std::shared_ptr<const TlsServerContext> m_tlsContext;
    DescriptorHandler m_descriptorHandler;
    QSocketNotifier* m_acceptNotifier = nullptr;
    QTimer* m_acceptRetryTimer;
    QElapsedTimer m_lastAcceptErrorLog;
    int m_unloggedAcceptErrors = 0;
};

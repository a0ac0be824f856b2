#pragma once

#include "LogRateLimiter.h"

#include <QAbstractSocket>
#include <QObject>

#include <functional>

class QHostAddress;
class QNetworkDatagram;
class QUdpSocket;

namespace udp_datagram_processor_impl {

class UdpConnection;
class UdpConnectionPool;
class UdpDatagramDispatcher;

// The UDP socket with the sessions and room membership it relays audio by. Lives on the UDP
// thread with all its children.
class UdpDatagramProcessorImpl : public QObject {
public:
    // A client datagram is at most a UDP datagram; its message inflates to no more.
    static constexpr qsizetype kMaxInflatedDatagramMessageSize = 64 * 1024;

    explicit UdpDatagramProcessorImpl(QObject* parent = nullptr);

    // Called on this thread with the id of a session whose key has carried as many datagrams as
    // the replay check remembers: the key is to be renewed.
    using KeyRenewalRequester = std::function<void(const QByteArray& userSessionId)>;
    void setKeyRenewalRequester(KeyRenewalRequester requester) { m_keyRenewalRequester = std::move(requester); }

    UdpConnectionPool* pool() const { return m_pool; }
    UdpDatagramDispatcher* dispatcher() const { return m_dispatcher; }

    // Binds every address at the port; a failure ends the application's event loop with the
    // code of a server that cannot have its port.
    void restartUdpListener(const QHostAddress& address, quint16 port);
    // Binds the socket as the relay does, or logs why it cannot.
    static bool bindRelaySocket(QUdpSocket* socket, const QHostAddress& address, quint16 port);
    void processDatagram(const QNetworkDatagram& datagram);
    // The port bound, 0 while unbound.
    quint16 localPort() const;

private:
    void onSocketReadyRead();
    void onSocketError(QAbstractSocket::SocketError socketError);
    void relayAudioFrame(
        const QByteArray& serializedAudioFrame, const UdpConnection* sender, const QNetworkDatagram& received);

    UdpConnectionPool* m_pool;
    UdpDatagramDispatcher* m_dispatcher;
    QUdpSocket* m_socket;
    LogRateLimiter m_unknownSessionLog;
    LogRateLimiter m_replayLog;
    LogRateLimiter m_fullReplayRecordLog;
    KeyRenewalRequester m_keyRenewalRequester;
};

} // namespace udp_datagram_processor_impl

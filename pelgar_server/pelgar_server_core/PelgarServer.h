#pragma once

#include "HostPort.h"
#include "PelgarServerConfig.h"

#include <QObject>

class AttachmentFileStorage;
class CallManager;
class Engine;
class EngineEventHandler;
class IntercomSummaryManager;
class PelgarServerHealthProbe;
class PresenceStatusManager;
class PushNotificationSender;
class QTcpSocket;
class RoomAccessChangeNotifier;
class SslCertificateManager;
class TcpConnection;
class TcpConnectionPool;
class TcpListener;
class TcpSocketAcceptor;
class UdpDatagramProcessor;
class UserSession;
class UserSessionPool;

namespace client_server_protocol {
class NetworkMessage;
}

// The root of the server core: owns the listener, the connection and session pools, the UDP
// relay, the certificate manager, the attachment file store (found through
// AttachmentFileStorage::instance), the health probe and the components that keep them in
// step, and hands every decoded client message and every web socket to whoever is connected
// to its signals.
class PelgarServer : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("TcpConnection.h")
    Q_MOC_INCLUDE(<QTcpSocket>)

public:
    // Builds every component; listens only at restartTcpUdpListeners.
    PelgarServer(const PelgarServerConfig& config, Engine* engine, QObject* parent);
    // Ends the sessions (and with them their connections) first, then the other connections.
    ~PelgarServer() override;

    const PelgarServerConfig& config() const { return m_config; }
    bool isCloudModeEnabled() const { return m_config.isCloudModeEnabled(); }
    // UTC ms of the construction.
    qint64 startTimeUtcMillis() const { return m_startTimeUtcMillis; }
    Engine* engine() const { return m_engine; }
    TcpConnectionPool* tcpConnectionPool() const { return m_tcpConnectionPool; }
    UserSessionPool* userSessionPool() const { return m_userSessionPool; }
    PresenceStatusManager* presenceStatusManager() const { return m_presenceStatusManager; }
    IntercomSummaryManager* intercomSummaryManager() const { return m_intercomSummaryManager; }
    UdpDatagramProcessor* udpDatagramProcessor() const { return m_udpDatagramProcessor; }
    PushNotificationSender* pushNotificationSender() const { return m_pushNotificationSender; }
    // Puts a stand-in (tests) in place of the sender made at construction; the server takes it
    // over and deletes the one it had.
    void setPushNotificationSender(PushNotificationSender* sender);
    PelgarServerHealthProbe* healthProbe() const { return m_healthProbe; }
    SslCertificateManager* sslCertificateManager() const { return m_sslCertificateManager; }
    CallManager* callManager() const { return m_callManager; }
    EngineEventHandler* engineEventHandler() const { return m_engineEventHandler; }
    RoomAccessChangeNotifier* roomAccessChangeNotifier() const { return m_roomAccessChangeNotifier; }

    // The address the listener has bound; null while there is none.
    HostPort listenHostPort() const;

    // Whether anybody takes the web sockets of httpRequest.
    bool isHttpRequestHandled() const;

    // (Re)creates the listener with the current certificate, on the port it had before if
    // there was one, and binds the UDP socket to the same port. False, with no listener and
    // the reason logged, when the port cannot be had.
    bool restartTcpUdpListeners();

signals:
    // The receiver takes the socket over.
    void httpRequest(QTcpSocket* tcpSocket);

private slots:
    void onNewConnection(QTcpSocket* tcpSocket);
    void onUserSessionUdpCryptKeyChanged(UserSession* session);

private:
    void onAttachmentUploadProgress(qint64 roomId, qint64 attachmentId, qint64 numberOfBytesDone);

    const PelgarServerConfig m_config;
    const qint64 m_startTimeUtcMillis;
    Engine* const m_engine;
    TcpConnectionPool* m_tcpConnectionPool = nullptr;
    UserSessionPool* m_userSessionPool = nullptr;
    PresenceStatusManager* m_presenceStatusManager = nullptr;
    IntercomSummaryManager* m_intercomSummaryManager = nullptr;
    UdpDatagramProcessor* m_udpDatagramProcessor = nullptr;
    TcpListener* m_tcpListener = nullptr;
    TcpSocketAcceptor* m_tcpSocketAcceptor = nullptr;
    PushNotificationSender* m_pushNotificationSender = nullptr;
    PelgarServerHealthProbe* m_healthProbe = nullptr;
    SslCertificateManager* m_sslCertificateManager = nullptr;
    CallManager* m_callManager = nullptr;
    EngineEventHandler* m_engineEventHandler = nullptr;
    RoomAccessChangeNotifier* m_roomAccessChangeNotifier = nullptr;
};

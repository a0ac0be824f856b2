/*
 * Builds the server's components and ties them together. The constructor makes the pools first and
 * their users after, but opens no port; restartTcpUdpListeners does that, again with each new
 * certificate, and gives the UDP processor the port the TCP listener got. Accepted sockets go to a
 * TcpSocketReceiver, while key changes and upload progress come in as signals and go out to client
 * connections.
 */
#include "PelgarServer.h"

#include "AttachmentFileStorage.h"
#include "AttachmentProgressEventSender.h"
#include "CallManager.h"
#include "CanSeeOtherUsersPropertiesPersonalDetailsPermissionWatcher.h"
#include "CanUsersChangePasswordChangeWatcher.h"
#include "DirectoryServerSynchronizer.h"
#include "EngineEventHandler.h"
#include "IntercomSummaryManager.h"
#include "PelgarServerHealthProbe.h"
#include "PresenceStatusManager.h"
#include "PushNotificationSender.h"
#include "RemoteControlGrantsWatcher.h"
#include "RoomAccessChangeNotifier.h"
#include "RoomsDisplayNamesWatcher.h"
#include "SslCertificateManager.h"
#include "TcpConnection.h"
#include "TcpConnectionFinder.h"
#include "TcpConnectionPool.h"
#include "TcpListener.h"
#include "TcpSocketAcceptor.h"
#include "TcpSocketReceiver.h"
#include "UdpCryptKeyChangedEvent.h"
#include "UdpDatagramProcessor.h"
#include "UdpDatagramProcessorHandler.h"
#include "UserSession.h"
#include "UserSessionInfoWatcher.h"
#include "UserSessionPool.h"
#include "UserSessionPreserver.h"
#include "UsersIntercomPermissionsChangeWatcher.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QHostAddress>
#include <QMetaMethod>
#include <QTcpSocket>

PelgarServer::PelgarServer(const PelgarServerConfig& config, Engine* engine, QObject* parent)
    : QObject(parent)
    , m_config(config)
    , m_startTimeUtcMillis(QDateTime::currentMSecsSinceEpoch())
    , m_engine(engine)
{
    // Both pools come before the rest: the constructor of PresenceStatusManager already fetches
    // them through the accessors to connect to their signals, and would get null otherwise.
    m_tcpConnectionPool = new TcpConnectionPool(this);
    m_userSessionPool = new UserSessionPool(this);
    m_presenceStatusManager = new PresenceStatusManager(this);
    m_intercomSummaryManager = new IntercomSummaryManager(this);
    m_pushNotificationSender = PushNotificationSender::create(engine, this);
    m_healthProbe = new PelgarServerHealthProbe(engine, config.attachmentsDir(), this);
    m_sslCertificateManager = new SslCertificateManager(engine, this);
    m_tcpSocketAcceptor = new TcpSocketAcceptor(this);
    // Made now rather than when first asked for, so that no deletion of an attachment goes
    // by without its file.
    AttachmentFileStorage* attachmentFileStorage = createAttachmentFileStorage(engine, config.attachmentsDir(), this);

    // Later ones may rely on earlier ones through the accessors; there is no listener yet.
    m_roomAccessChangeNotifier = new RoomAccessChangeNotifier(this);
    new UserSessionInfoWatcher(this);
    new UserSessionPreserver(this);
    new UsersIntercomPermissionsChangeWatcher(this);
    new RemoteControlGrantsWatcher(this);
    new CanUsersChangePasswordChangeWatcher(this);
    // The callback captures the engine, not this server. Each call makes a temporary watcher,
    // reads its permission and drops it, so nothing is cached here between calls.
    RoomsDisplayNamesWatcher::instance(engine)->setPersonalNamesVisibility([engine](qint64 viewerUserId) {
        return CanSeeOtherUsersPropertiesPersonalDetailsPermissionWatcher(viewerUserId, engine, nullptr)
            .permission()
            .isGranted();
    });
    m_udpDatagramProcessor = new UdpDatagramProcessor(this);
    new UdpDatagramProcessorHandler(m_udpDatagramProcessor, this);
    m_callManager = new CallManager(this);
    m_engineEventHandler = new EngineEventHandler(this);
    new DirectoryServerSynchronizer(engine, this);

    connect(m_userSessionPool, &UserSessionPool::userSessionUdpCryptKeyChanged, this,
        &PelgarServer::onUserSessionUdpCryptKeyChanged);
    // A new certificate while running: the port is given up for a moment, and a server that
    // loses it to someone else has nothing left to serve.
    connect(m_sslCertificateManager, &SslCertificateManager::changed, this, [this] {
        if (!restartTcpUdpListeners()) {
            QCoreApplication::exit(TcpListener::kCannotListenExitCode);
        }
    });
    connect(attachmentFileStorage, &AttachmentFileStorage::attachmentUploadProgress, this,
        &PelgarServer::onAttachmentUploadProgress);
}

PelgarServer::~PelgarServer()
{
    // Deleted here rather than left to QObject, which deletes children only after this class's
    // members are gone; the other components can still use the accessors meanwhile. The session
    // pool's pointer is already null when the connection pool goes.
    delete m_userSessionPool;
    m_userSessionPool = nullptr;
    delete m_tcpConnectionPool;
    m_tcpConnectionPool = nullptr;
}

void PelgarServer::setPushNotificationSender(PushNotificationSender* sender)
{
    // The sender must be neither null nor the one already held, as the old one is deleted before
    // the new one is used.
    delete m_pushNotificationSender;
    m_pushNotificationSender = sender;
    sender->setParent(this);
}

HostPort PelgarServer::listenHostPort() const
{
    if (m_tcpListener == nullptr) {
        return HostPort();
    }
    return HostPort(m_tcpListener->serverAddress().toString(), m_tcpListener->serverPort());
}

bool PelgarServer::isHttpRequestHandled() const
{
    // isSignalConnected is protected in QObject, so others can ask only through this method.
    return isSignalConnected(QMetaMethod::fromSignal(&PelgarServer::httpRequest));
}

bool PelgarServer::restartTcpUdpListeners()
{
    // With a configured port of 0 and a bound port of 50123, a restart asks for 50123. If that
    // fails there is no listener left to copy from, and the next call starts from the configured 0
    // again.
    HostPort address = m_config.listenHostPort();
    if (m_tcpListener != nullptr) {
        // Keeps the port the first listener got, also when the configuration asked for 0.
        address = listenHostPort();
        // The old listener has to release the port before the new one binds it, hence the address
        // is copied first.
        delete m_tcpListener;
        m_tcpListener = nullptr;
    }
    const SslCertificateAndKey certificate = m_sslCertificateManager->sslCertificate();
    m_tcpListener = new TcpListener(address, certificate.certificate(), certificate.key(), this);
    if (!m_tcpListener->isListening()) {
        delete m_tcpListener;
        m_tcpListener = nullptr;
        return false;
    }
    connect(m_tcpListener, &TcpListener::newConnection, this, &PelgarServer::onNewConnection);
    m_tcpSocketAcceptor->install(m_tcpListener);
    // Taken from the listener and not from address, whose port may still be 0. On the failure path
    // above UDP is not touched.
    m_udpDatagramProcessor->restartUdpListener(m_tcpListener->serverAddress(), m_tcpListener->serverPort());
    return true;
}

void PelgarServer::onNewConnection(QTcpSocket* tcpSocket)
{
    new TcpSocketReceiver(tcpSocket, this);
}

void PelgarServer::onUserSessionUdpCryptKeyChanged(UserSession* session)
{
    // The key belongs to the session, so one of its connections is enough to carry it; without
    // any, nothing is sent or queued.
    const TcpConnectionList connections = m_tcpConnectionPool->connectionsByUserSessionId(session->userSessionId());
    if (connections.isEmpty()) {
        return;
    }
    connections.first()->sendToClient(client_server_protocol::UdpCryptKeyChangedEvent(session->udpCryptKey()));
}

void PelgarServer::onAttachmentUploadProgress(qint64 roomId, qint64 attachmentId, qint64 numberOfBytesDone)
{
    attachment_progress_event_sender::sendAttachmentUploadProgress(
        TcpConnectionFinder(this).byRoomId(roomId), attachmentId, numberOfBytesDone);
}

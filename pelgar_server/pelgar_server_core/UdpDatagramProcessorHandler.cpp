#include "UdpDatagramProcessorHandler.h"

#include "Engine.h"
#include "PelgarServer.h"
#include "RoomAccessChangeNotifier.h"
#include "UdpDatagramProcessor.h"
#include "UserSession.h"
#include "UserSessionPool.h"
#include "UserToRoomRelationEngine.h"
#include "UserToRoomRelationSet.h"

UdpDatagramProcessorHandler::UdpDatagramProcessorHandler(UdpDatagramProcessor* processor, PelgarServer* server)
    : QObject(server)
    , m_processor(processor)
    , m_server(server)
{
    sendUserToRoomRelations();
    UserSessionPool* pool = server->userSessionPool();
    connect(pool, &UserSessionPool::userSessionCreated, this, [this](UserSession* session) {
        m_processor->createUdpConnection(session->userId(), session->userSessionId(), session->userSessionIdHash());
    });
    connect(pool, &UserSessionPool::userSessionIsAboutToBeDestroyed, this,
        [this](UserSession* session) { m_processor->deleteUdpConnectionByUserSessionId(session->userSessionId()); });
    connect(pool, &UserSessionPool::userSessionUserIntercomSummaryChanged, this, [this](UserSession* session) {
        m_processor->setUserIntercomSummary(session->userSessionId(), session->userIntercomSummary());
    });
    connect(pool, &UserSessionPool::userSessionClientSettingsChanged, this, [this](UserSession* session) {
        m_processor->setVoiceEchoEnabled(session->userSessionId(), session->userSessionSettings().isVoiceEchoEnabled());
    });
    connect(pool, &UserSessionPool::userSessionUdpCryptKeyChanged, this, [this](UserSession* session) {
        m_processor->setUdpCryptKey(session->userSessionId(), session->udpCryptKey());
    });
    m_processor->setKeyRenewalHandler([pool](const QByteArray& userSessionId) {
        if (UserSession* session = pool->findByUserSessionId(userSessionId)) {
            session->renewUdpCryptKey();
        }
    });
    // Sessions' rooms reach the UDP side through their summaries above; membership through this.
    connect(server->roomAccessChangeNotifier(), &RoomAccessChangeNotifier::roomAccessChanged, this,
        [this](const RoomAccessChange& change) {
            if (change.isMembershipChanged) {
                onMembershipChanged();
            }
        });
}

// The first change of an event-loop turn goes out at once; the rest of the turn's changes go
// out together when the turn ends. A request that changes thousands of memberships (a large
// room deleted) would otherwise copy the whole set to the UDP thread, and have it rebuild its
// map, as many times.
void UdpDatagramProcessorHandler::onMembershipChanged()
{
    if (m_isTurnPending) {
        m_isChangedInTurn = true;
        return;
    }
    sendUserToRoomRelations();
    m_isTurnPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_isTurnPending = false;
            if (m_isChangedInTurn) {
                m_isChangedInTurn = false;
                sendUserToRoomRelations();
            }
        },
        Qt::QueuedConnection);
}

void UdpDatagramProcessorHandler::sendUserToRoomRelations()
{
    m_processor->setUserToRoomRelations(m_server->engine()->userToRoomRelationEngine()->allUserToRoomRelations());
}

#include "UdpDatagramProcessorHandler.h"

#include "Engine.h"
#include "PelgarServer.h"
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
    connect(server->engine(), &Engine::engineEvent, this, &UdpDatagramProcessorHandler::onEngineEvent);
}

void UdpDatagramProcessorHandler::onEngineEvent(const EngineEvent& event)
{
    switch (event.type().value()) {
    case EngineEventType::UserToRoomRelationCreated:
    case EngineEventType::UserToRoomRelationUpdated:
    case EngineEventType::UserToRoomRelationDeleted:
    // Rooms created with members and deleted rooms and users change memberships without
    // an event of their own for each relation.
    case EngineEventType::RoomCreated:
    case EngineEventType::RoomDeleted:
    case EngineEventType::UserDeleted:
        sendUserToRoomRelations();
        break;
    default:
        break;
    }
}

void UdpDatagramProcessorHandler::sendUserToRoomRelations()
{
    m_processor->setUserToRoomRelations(m_server->engine()->userToRoomRelationEngine()->allUserToRoomRelations());
}

#include "UsersIntercomPermissionsChangeWatcher.h"

#include "Engine.h"
#include "PelgarServer.h"
#include "RoomPermissions.h"
#include "ServerProperty.h"
#include "ServerPropertyChangedEngineEvent.h"
#include "UserIntercomSummary.h"
#include "UserIntercomSummaryFilter.h"
#include "UserSession.h"
#include "UserSessionPool.h"
#include "UserToRoomRelationCreatedEngineEvent.h"
#include "UserToRoomRelationUpdatedEngineEvent.h"

namespace {

bool haveSameIntercomFlags(const RoomPermissions& a, const RoomPermissions& b)
{
    return a.canUseIntercom() == b.canUseIntercom() && a.canIntercomListen() == b.canIntercomListen()
        && a.canIntercomTalk() == b.canIntercomTalk() && a.canIntercomWatchVideo() == b.canIntercomWatchVideo()
        && a.canIntercomStreamVideo() == b.canIntercomStreamVideo();
}

} // namespace

UsersIntercomPermissionsChangeWatcher::UsersIntercomPermissionsChangeWatcher(PelgarServer* server, Filter filter)
    : QObject(server)
    , m_server(server)
    , m_filter(filter ? std::move(filter) : Filter(&filterUserIntercomSummaryByPermissions))
{
    connect(server->engine(), &Engine::engineEvent, this, &UsersIntercomPermissionsChangeWatcher::onEngineEvent);
}

void UsersIntercomPermissionsChangeWatcher::onEngineEvent(const EngineEvent& event)
{
    UserSessionPool* pool = m_server->userSessionPool();
    switch (event.type().value()) {
    case EngineEventType::UserToRoomRelationCreated: {
        const auto& created = static_cast<const UserToRoomRelationCreatedEngineEvent&>(event);
        refilter(pool->userSessionsByUserId(created.userId()));
        break;
    }
    case EngineEventType::UserToRoomRelationUpdated: {
        const auto& updated = static_cast<const UserToRoomRelationUpdatedEngineEvent&>(event);
        refilter(pool->userSessionsByUserId(updated.userId()));
        break;
    }
    case EngineEventType::ServerPropertyChanged: {
        const auto& changed = static_cast<const ServerPropertyChangedEngineEvent&>(event);
        const ServerProperty& now = changed.serverProperty();
        const ServerProperty& before = changed.oldServerProperty();
        if (haveSameIntercomFlags(now.toBasicPublicRoomPermissions(), before.toBasicPublicRoomPermissions())
            && haveSameIntercomFlags(now.toBasicPrivateRoomPermissions(), before.toBasicPrivateRoomPermissions())) {
            break;
        }
        refilter(pool->allUserSessions());
        break;
    }
    default:
        break;
    }
}

void UsersIntercomPermissionsChangeWatcher::refilter(const QList<UserSession*>& sessions)
{
    for (UserSession* session : sessions) {
        session->setUserIntercomSummary(m_filter(m_server->engine(), session->userIntercomSummary()));
    }
}

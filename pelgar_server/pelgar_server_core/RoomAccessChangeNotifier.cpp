#include "RoomAccessChangeNotifier.h"

#include "Engine.h"
#include "PelgarServer.h"
#include "RoomCreatedEngineEvent.h"
#include "RoomDeletedEngineEvent.h"
#include "RoomPermissions.h"
#include "RoomUpdatedEngineEvent.h"
#include "ServerProperty.h"
#include "ServerPropertyChangedEngineEvent.h"
#include "User.h"
#include "UserDeletedEngineEvent.h"
#include "UserToRoomRelationCreatedEngineEvent.h"
#include "UserToRoomRelationDeletedEngineEvent.h"
#include "UserToRoomRelationEngine.h"
#include "UserToRoomRelationUpdatedEngineEvent.h"
#include "UserUpdatedEngineEvent.h"

#include <optional>

namespace {

bool haveSameMediaFlags(const RoomPermissions& a, const RoomPermissions& b)
{
    return a.canUseIntercom() == b.canUseIntercom() && a.canIntercomListen() == b.canIntercomListen()
        && a.canIntercomTalk() == b.canIntercomTalk() && a.canIntercomWatchVideo() == b.canIntercomWatchVideo()
        && a.canIntercomStreamVideo() == b.canIntercomStreamVideo() && a.canShareScreen() == b.canShareScreen();
}

RoomAccessChange changeOf(const QList<qint64>& userIds, bool isMembershipChanged)
{
    RoomAccessChange change;
    change.userIds = userIds;
    change.isMembershipChanged = isMembershipChanged;
    return change;
}

// Only the media rights of rooms (intercom, screen sharing) matter to the listeners: other
// basic permissions leave them alone.
std::optional<RoomAccessChange> serverPropertyChange(const ServerPropertyChangedEngineEvent& event)
{
    const ServerProperty& now = event.serverProperty();
    const ServerProperty& before = event.oldServerProperty();
    if (haveSameMediaFlags(now.toBasicPublicRoomPermissions(), before.toBasicPublicRoomPermissions())
        && haveSameMediaFlags(now.toBasicPrivateRoomPermissions(), before.toBasicPrivateRoomPermissions())) {
        return std::nullopt;
    }
    RoomAccessChange change;
    change.isEveryone = true;
    return change;
}

// An active administrator may do anything in his rooms: the role and the status decide.
std::optional<RoomAccessChange> userChange(const UserUpdatedEngineEvent& event)
{
    const User& now = event.user();
    const User& before = event.oldUser();
    if (now.isAdmin() == before.isAdmin() && now.status() == before.status()) {
        return std::nullopt;
    }
    return changeOf({ now.userId() }, false);
}

} // namespace

RoomAccessChangeNotifier::RoomAccessChangeNotifier(PelgarServer* server)
    : QObject(server)
    , m_server(server)
{
    connect(server->engine(), &Engine::engineEvent, this, &RoomAccessChangeNotifier::onEngineEvent);
}

void RoomAccessChangeNotifier::announce(const RoomAccessChange& change)
{
    emit roomAccessChanged(change);
}

void RoomAccessChangeNotifier::onEngineEvent(const EngineEvent& event)
{
    UserToRoomRelationEngine* relations = m_server->engine()->userToRoomRelationEngine();
    std::optional<RoomAccessChange> change;
    switch (event.type().value()) {
    case EngineEventType::UserToRoomRelationCreated:
        change = changeOf({ static_cast<const UserToRoomRelationCreatedEngineEvent&>(event).userId() }, true);
        break;
    case EngineEventType::UserToRoomRelationUpdated:
        change = changeOf({ static_cast<const UserToRoomRelationUpdatedEngineEvent&>(event).userId() }, false);
        break;
    case EngineEventType::UserToRoomRelationDeleted:
        change = changeOf({ static_cast<const UserToRoomRelationDeletedEngineEvent&>(event).userId() }, true);
        break;
    // A new room comes with its first members, without an event for each.
    case EngineEventType::RoomCreated:
        change = changeOf(relations->userIdsByRoomId(static_cast<const RoomCreatedEngineEvent&>(event).roomId()), true);
        break;
    // The room's own permissions may have changed.
    case EngineEventType::RoomUpdated:
        change
            = changeOf(relations->userIdsByRoomId(static_cast<const RoomUpdatedEngineEvent&>(event).roomId()), false);
        break;
    // The memberships of deleted rooms and users have been announced one by one already; the
    // deletion is told once more as a whole, for holders that rebuild from the engine.
    case EngineEventType::RoomDeleted:
        change = changeOf(static_cast<const RoomDeletedEngineEvent&>(event).usersToNotify(), true);
        break;
    case EngineEventType::UserDeleted:
        change = changeOf({ static_cast<const UserDeletedEngineEvent&>(event).userId() }, true);
        break;
    case EngineEventType::UserUpdated:
        change = userChange(static_cast<const UserUpdatedEngineEvent&>(event));
        break;
    case EngineEventType::ServerPropertyChanged:
        change = serverPropertyChange(static_cast<const ServerPropertyChangedEngineEvent&>(event));
        break;
    default:
        break;
    }
    if (change) {
        emit roomAccessChanged(*change);
    }
}

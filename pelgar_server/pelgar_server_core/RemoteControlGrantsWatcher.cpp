#include "RemoteControlGrantsWatcher.h"

#include "PelgarServer.h"
#include "RemoteControlAccessKeeper.h"
#include "RemoteControlGranteeIndex.h"
#include "RoomAccessChangeNotifier.h"
#include "UserSession.h"
#include "UserSessionPool.h"

#include <QList>

RemoteControlGrantsWatcher::RemoteControlGrantsWatcher(PelgarServer* server)
    : QObject(server)
    , m_server(server)
{
    connect(server->roomAccessChangeNotifier(), &RoomAccessChangeNotifier::roomAccessChanged, this,
        &RemoteControlGrantsWatcher::onRoomAccessChanged);
}

void RemoteControlGrantsWatcher::onRoomAccessChanged(const RoomAccessChange& change)
{
    UserSessionPool* pool = m_server->userSessionPool();
    RemoteControlGranteeIndex* grantees = pool->remoteControlGranteeIndex();
    if (grantees->isEmpty()) {
        return;
    }
    // The keepers of the users concerned as sharers, and those granting to them as controllers.
    QList<RemoteControlAccessKeeper*> keepers;
    const QList<UserSession*> sharers
        = change.isEveryone ? pool->allUserSessions() : pool->userSessionsByUserIds(change.userIds);
    for (const UserSession* session : sharers) {
        keepers.append(session->remoteControlAccessKeeper());
    }
    for (const qint64 userId : change.userIds) {
        keepers.append(grantees->keepersGrantingTo(userId));
    }
    // A keeper named twice finds nothing left to withdraw the second time.
    for (RemoteControlAccessKeeper* keeper : keepers) {
        keeper->withdrawLapsedGrants();
    }
}

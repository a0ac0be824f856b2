#include "RemoteControlGrantsWatcher.h"

#include "PelgarServer.h"
#include "RemoteControlAccessKeeper.h"
#include "RemoteControlGranteeIndex.h"
#include "RoomAccessChangeNotifier.h"
#include "UserSession.h"
#include "UserSessionPool.h"

#include <QHash>
#include <QList>
#include <QSet>

#include <utility>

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
    // The keepers of the users concerned as sharers look at all their grants, each keeper once.
    QList<RemoteControlAccessKeeper*> sharers;
    QSet<RemoteControlAccessKeeper*> isSharer;
    const QList<UserSession*> sessions
        = change.isEveryone ? pool->allUserSessions() : pool->userSessionsByUserIds(change.userIds);
    for (const UserSession* session : sessions) {
        RemoteControlAccessKeeper* keeper = session->remoteControlAccessKeeper();
        if (!isSharer.contains(keeper)) {
            isSharer.insert(keeper);
            sharers.append(keeper);
        }
    }
    // Those granting to the users concerned as controllers look at these users' grants only,
    // each keeper once: a change of a room of thousands names each of its members, and one
    // sharer may have granted to all of them.
    QList<RemoteControlAccessKeeper*> granters;
    QHash<RemoteControlAccessKeeper*, QList<qint64>> controllersByGranter;
    for (const qint64 userId : change.userIds) {
        for (RemoteControlAccessKeeper* keeper : grantees->keepersGrantingTo(userId)) {
            if (isSharer.contains(keeper)) {
                continue;
            }
            QList<qint64>& controllers = controllersByGranter[keeper];
            if (controllers.isEmpty()) {
                granters.append(keeper);
            }
            controllers.append(userId);
        }
    }
    for (RemoteControlAccessKeeper* keeper : std::as_const(sharers)) {
        keeper->withdrawLapsedGrants();
    }
    for (RemoteControlAccessKeeper* keeper : std::as_const(granters)) {
        keeper->withdrawLapsedGrantsOf(FlatSet<qint64>(controllersByGranter.value(keeper)));
    }
}

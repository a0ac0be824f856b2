/*
 * Keeps, for the session that shares its screen, the users granted control in each room, and holds
 * three things in step: the grants, the grantee index and what the clients were last told. Grants
 * change through storeGrant, takeGrant and narrowGrant, which update the index in the same step. A
 * grant set or ended on request is announced immediately, while a lapse found by withdrawLapsed
 * waits in m_dueNotices for a queued call. The methods that announce grants directly therefore
 * flush those notices first, so that clients hear of the changes in order.
 */
#include "RemoteControlAccessKeeper.h"

#include "Engine.h"
#include "PelgarServer.h"
#include "RemoteControlEnabledEvent.h"
#include "RemoteControlGranteeIndex.h"
#include "RemoteUserInputEvent.h"
#include "ShareScreenPermissionWatcher.h"
#include "TcpConnectionFinder.h"
#include "UserSession.h"
#include "UserSessionPool.h"
#include "UserToRoomRelation.h"
#include "UserToRoomRelationEngine.h"

#include <QDebug>
#include <QStringList>

#include <algorithm>
#include <iterator>
#include <utility>

namespace remote_control_access_keeper_impl {

// Orders the keepers of the grantee index by their making, as the logins replay them.
quint64 nextKeeperSerial()
{
    // The first keeper gets 1, the next 2, and no number is used again after a keeper is gone. The
    // counter has no lock and relies on the main-thread rule.
    static quint64 lastSerial = 0;
    return ++lastSerial;
}

} // namespace remote_control_access_keeper_impl

// The index pointer is fetched once here and used up to the destructor, so the pool's index has to
// exist before the keeper and outlive it.
RemoteControlAccessKeeper::RemoteControlAccessKeeper(PelgarServer* server, const QByteArray& userSessionId)
    : m_server(server)
    , m_granteeIndex(server->userSessionPool()->remoteControlGranteeIndex())
    , m_userSessionId(userSessionId)
    , m_serial(remote_control_access_keeper_impl::nextKeeperSerial())
{
}

RemoteControlAccessKeeper::~RemoteControlAccessKeeper()
{
    // Grants still held when the pool ends without announcing it.
    for (auto grant = m_grants.constBegin(); grant != m_grants.constEnd(); ++grant) {
        // Nothing is sent here. The index holds plain pointers, and an entry left behind would
        // point to a destroyed keeper.
        m_granteeIndex->remove(m_serial, grant.value());
    }
}

bool RemoteControlAccessKeeper::isRemoteControlAllowed(qint64 controllerUserId, qint64 roomId) const
{
    // narrowGrant changes m_grants at once, so a lapsed controller is refused here even while the
    // notice about it is still queued.
    const auto grant = m_grants.constFind(roomId);
    return grant != m_grants.constEnd() && grant.value().contains(controllerUserId);
}

bool RemoteControlAccessKeeper::isRemoteUserInputAllowed(
    qint64 senderUserId, const client_server_protocol::RemoteUserInputEvent& event) const
{
    // In the session of user 5, with user 7 granted in room 3, an event with master 7, slave 5 and
    // room 3 passes when user 7 sends it and fails when user 8 does.
    return senderUserId == event.masterUserId() && event.slaveUserId() == allowerUserId()
        && isRemoteControlAllowed(event.masterUserId(), event.roomId());
}

void RemoteControlAccessKeeper::setRemoteControlEnabled(qint64 roomId, const FlatSet<qint64>& enabledUserIds)
{
    // A due notice is compared with m_grants as it stands when sent, so it must go out before the
    // grant is replaced, or the earlier narrowing would be mixed up with this change.
    sendDueNotices();
    const auto grant = m_grants.constFind(roomId);
    if (enabledUserIds.isEmpty()) {
        if (grant != m_grants.constEnd()) {
            sendWithdrawal(roomId, takeGrant(roomId));
        }
        return;
    }
    // Worked out before storeGrant replaces the entry that the old set is read from. With {1,2,3}
    // before and {2,3,4} now, removed is {1}: users 2, 3 and 4 are sent the new set and user 1 a
    // withdrawal. std::set_difference needs both sets in ascending order.
    FlatSet<qint64> removed;
    if (grant != m_grants.constEnd()) {
        const FlatSet<qint64>& old = grant.value();
        if (old == enabledUserIds) {
            return;
        }
        QList<qint64> difference;
        std::set_difference(
            old.begin(), old.end(), enabledUserIds.begin(), enabledUserIds.end(), std::back_inserter(difference));
        removed = FlatSet<qint64>(difference);
    }
    storeGrant(roomId, enabledUserIds);
    sendEnabledUsers(TcpConnectionFinder(m_server).byUserIds(enabledUserIds.list()), roomId, enabledUserIds);
    if (!removed.isEmpty()) {
        sendWithdrawal(roomId, removed);
    }
}

void RemoteControlAccessKeeper::onScreenSharingFinished(qint64 roomId)
{
    sendDueNotices();
    // A room without a grant yields an empty set, so the end of a sharing that nobody controlled
    // sends no withdrawal.
    const FlatSet<qint64> withdrawn = takeGrant(roomId);
    if (!withdrawn.isEmpty()) {
        sendWithdrawal(roomId, withdrawn);
    }
}

void RemoteControlAccessKeeper::withdrawLapsedGrants()
{
    withdrawLapsed(nullptr);
}

void RemoteControlAccessKeeper::withdrawLapsedGrantsOf(const FlatSet<qint64>& controllerUserIds)
{
    withdrawLapsed(&controllerUserIds);
}

void RemoteControlAccessKeeper::withdrawLapsed(const FlatSet<qint64>* controllerUserIds)
{
    if (m_grants.isEmpty()) {
        return;
    }
    Engine* engine = m_server->engine();
    UserToRoomRelationEngine* relations = engine->userToRoomRelationEngine();
    const qint64 allower = allowerUserId();
    // keys() is a copied list and the granted set below is a copy too, because narrowGrant may
    // erase the room's entry while this loop runs.
    for (const qint64 roomId : m_grants.keys()) {
        const FlatSet<qint64> granted = m_grants.value(roomId);
        // Each controller named is looked up in the grant rather than the grant walked for each:
        // a change of a room of thousands names them all, and each may hold a grant.
        QList<qint64> concerned;
        // The smaller set is walked and the larger one searched: 3 controllers named against a
        // grant of 1000 take 3 lookups.
        if (controllerUserIds == nullptr) {
            concerned = granted.list();
        } else if (controllerUserIds->size() < granted.size()) {
            for (const qint64 userId : *controllerUserIds) {
                if (granted.contains(userId)) {
                    concerned.append(userId);
                }
            }
        } else {
            for (const qint64 userId : granted) {
                if (controllerUserIds->contains(userId)) {
                    concerned.append(userId);
                }
            }
        }
        if (concerned.isEmpty()) {
            continue;
        }
        QList<qint64> withdrawn;
        // Without the sharer's own right nobody can keep control, so the whole grant goes, users
        // outside the concerned ones included. Otherwise only concerned users without a relation
        // to the room lose it.
        if (!ShareScreenPermissionWatcher(roomId, allower, engine, nullptr).permission().isGranted()) {
            withdrawn = granted.list();
        } else {
            for (const qint64 userId : concerned) {
                if (relations->userToRoomRelation(userId, roomId).isNull()) {
                    withdrawn.append(userId);
                }
            }
        }
        if (withdrawn.isEmpty()) {
            continue;
        }
        QStringList texts;
        texts.reserve(withdrawn.size());
        for (const qint64 userId : std::as_const(withdrawn)) {
            texts.append(QString::number(userId));
        }
        qInfo().noquote() << "Remote control of the screen of user" << allower << "in room" << roomId
                          << "withdrawn from user(s)" << texts.join(QLatin1Char(','))
                          << "after a change of room access";
        narrowGrant(roomId, FlatSet<qint64>(withdrawn));
    }
}

void RemoteControlAccessKeeper::revokeAllGrants()
{
    sendDueNotices();
    // The allower's session is still in the pool: the withdrawals carry its user id.
    for (auto grant = m_grants.constBegin(); grant != m_grants.constEnd(); ++grant) {
        sendWithdrawal(grant.key(), grant.value());
    }
    // Entries are taken only after the loop above has ended, since takeGrant erases from the map
    // it walks. The index is emptied of this keeper as well, which leaves the destructor nothing
    // to remove.
    while (!m_grants.isEmpty()) {
        takeGrant(m_grants.firstKey());
    }
}

void RemoteControlAccessKeeper::storeGrant(qint64 roomId, const FlatSet<qint64>& userIds)
{
    // The index counts rooms per user, so the old grant must leave it first. A user in both the
    // old and the new set goes from 1 to 0 and back to 1; without this step the count would be 2
    // and outlast the grant.
    takeGrant(roomId);
    m_grants.insert(roomId, userIds);
    m_granteeIndex->add(m_serial, this, userIds);
}

FlatSet<qint64> RemoteControlAccessKeeper::takeGrant(qint64 roomId)
{
    const FlatSet<qint64> userIds = m_grants.take(roomId);
    m_granteeIndex->remove(m_serial, userIds);
    return userIds;
}

void RemoteControlAccessKeeper::narrowGrant(qint64 roomId, const FlatSet<qint64>& withdrawnUserIds)
{
    const auto grant = m_grants.find(roomId);
    if (grant == m_grants.end()) {
        return;
    }
    // Only the first narrowing records the set. If {1,2,3} was last told and users 1 and 2 are
    // removed one after the other, the record stays {1,2,3} and is later compared with {3}.
    if (!m_dueNotices.contains(roomId)) {
        m_dueNotices.insert(roomId, grant.value());
        // The first room recorded posts the call and later rooms share it. If another method
        // flushes earlier, the queued call finds the map empty and does nothing; Qt drops it if
        // the keeper is destroyed first.
        if (m_dueNotices.size() == 1) {
            QMetaObject::invokeMethod(
                this, [this] { sendDueNotices(); }, Qt::QueuedConnection);
        }
    }
    // Only the users withdrawn leave the index: a room's members removed one by one cost one
    // step each, not the whole grant.
    QList<qint64> kept;
    kept.reserve(grant.value().size());
    std::set_difference(grant.value().begin(), grant.value().end(), withdrawnUserIds.begin(), withdrawnUserIds.end(),
        std::back_inserter(kept));
    if (kept.isEmpty()) {
        m_grants.erase(grant);
    } else {
        grant.value() = FlatSet<qint64>(kept);
    }
    // Every user passed in must be in this room's grant, as withdrawLapsed ensures: the index
    // lowers a count for each, and a user not granted here would lose the count of another room.
    m_granteeIndex->remove(m_serial, withdrawnUserIds);
}

void RemoteControlAccessKeeper::sendDueNotices()
{
    // The map is emptied before anything is sent, so a narrowing from then on starts a new record
    // and posts its own call.
    const QMap<qint64, FlatSet<qint64>> due = std::exchange(m_dueNotices, {});
    for (auto told = due.constBegin(); told != due.constEnd(); ++told) {
        const qint64 roomId = told.key();
        // A room whose grant is gone gives an empty set here, and then everyone last told of it
        // receives a withdrawal.
        const FlatSet<qint64> now = m_grants.value(roomId);
        if (!now.isEmpty()) {
            sendEnabledUsers(TcpConnectionFinder(m_server).byUserIds(now.list()), roomId, now);
        }
        QList<qint64> removed;
        std::set_difference(
            told.value().begin(), told.value().end(), now.begin(), now.end(), std::back_inserter(removed));
        if (!removed.isEmpty()) {
            sendWithdrawal(roomId, FlatSet<qint64>(removed));
        }
    }
}

void RemoteControlAccessKeeper::sendGrantsToUserSession(const QByteArray& userSessionId)
{
    sendDueNotices();
    // The keeper's own session needs no news of the grants it gives.
    if (m_grants.isEmpty() || userSessionId == m_userSessionId) {
        return;
    }
    const UserSession* session = m_server->userSessionPool()->findByUserSessionId(userSessionId);
    if (session == nullptr) {
        return;
    }
    const qint64 userId = session->userId();
    for (auto grant = m_grants.constBegin(); grant != m_grants.constEnd(); ++grant) {
        if (grant.value().contains(userId)) {
            sendEnabledUsers(TcpConnectionFinder(m_server).byUserId(userId), grant.key(), grant.value());
        }
    }
}

qint64 RemoteControlAccessKeeper::allowerUserId() const
{
    const UserSession* session = m_server->userSessionPool()->findByUserSessionId(m_userSessionId);
    return session != nullptr ? session->userId() : -1;
}

void RemoteControlAccessKeeper::sendEnabledUsers(
    const TcpConnectionList& connections, qint64 roomId, const FlatSet<qint64>& userIds) const
{
    if (connections.isEmpty()) {
        return;
    }
    connections.sendToClient(client_server_protocol::RemoteControlEnabledEvent(allowerUserId(), roomId, userIds));
}

void RemoteControlAccessKeeper::sendWithdrawal(qint64 roomId, const FlatSet<qint64>& userIds) const
{
    // A withdrawal is the same event with an empty user set, addressed to those who lost control.
    // Users who keep it must be sent the remaining set separately.
    sendEnabledUsers(TcpConnectionFinder(m_server).byUserIds(userIds.list()), roomId, {});
}

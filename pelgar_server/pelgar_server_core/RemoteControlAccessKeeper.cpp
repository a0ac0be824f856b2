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

namespace remote_control_access_keeper_impl {

// Orders the keepers of the grantee index by their making, as the logins replay them.
quint64 nextKeeperSerial()
{
    static quint64 lastSerial = 0;
    return ++lastSerial;
}

} // namespace remote_control_access_keeper_impl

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
        m_granteeIndex->remove(m_serial, grant.value());
    }
}

bool RemoteControlAccessKeeper::isRemoteControlAllowed(qint64 controllerUserId, qint64 roomId) const
{
    const auto grant = m_grants.constFind(roomId);
    return grant != m_grants.constEnd() && grant.value().contains(controllerUserId);
}

bool RemoteControlAccessKeeper::isRemoteUserInputAllowed(
    qint64 senderUserId, const client_server_protocol::RemoteUserInputEvent& event) const
{
    return senderUserId == event.masterUserId() && event.slaveUserId() == allowerUserId()
        && isRemoteControlAllowed(event.masterUserId(), event.roomId());
}

void RemoteControlAccessKeeper::setRemoteControlEnabled(qint64 roomId, const FlatSet<qint64>& enabledUserIds)
{
    const auto grant = m_grants.constFind(roomId);
    if (enabledUserIds.isEmpty()) {
        if (grant != m_grants.constEnd()) {
            sendWithdrawal(roomId, takeGrant(roomId));
        }
        return;
    }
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
    const FlatSet<qint64> withdrawn = takeGrant(roomId);
    if (!withdrawn.isEmpty()) {
        sendWithdrawal(roomId, withdrawn);
    }
}

void RemoteControlAccessKeeper::withdrawLapsedGrants()
{
    if (m_grants.isEmpty()) {
        return;
    }
    Engine* engine = m_server->engine();
    const qint64 allower = allowerUserId();
    for (const qint64 roomId : m_grants.keys()) {
        const FlatSet<qint64> granted = m_grants.value(roomId);
        const bool maySharerShare
            = ShareScreenPermissionWatcher(roomId, allower, engine, nullptr).permission().isGranted();
        QList<qint64> kept;
        QStringList withdrawn;
        for (const qint64 userId : granted) {
            if (maySharerShare && !engine->userToRoomRelationEngine()->userToRoomRelation(userId, roomId).isNull()) {
                kept.append(userId);
            } else {
                withdrawn.append(QString::number(userId));
            }
        }
        if (withdrawn.isEmpty()) {
            continue;
        }
        qInfo().noquote() << "Remote control of the screen of user" << allower << "in room" << roomId
                          << "withdrawn from user(s)" << withdrawn.join(QLatin1Char(','))
                          << "after a change of room access";
        setRemoteControlEnabled(roomId, FlatSet<qint64>(kept));
    }
}

void RemoteControlAccessKeeper::revokeAllGrants()
{
    // The allower's session is still in the pool: the withdrawals carry its user id.
    for (auto grant = m_grants.constBegin(); grant != m_grants.constEnd(); ++grant) {
        sendWithdrawal(grant.key(), grant.value());
    }
    while (!m_grants.isEmpty()) {
        takeGrant(m_grants.firstKey());
    }
}

void RemoteControlAccessKeeper::storeGrant(qint64 roomId, const FlatSet<qint64>& userIds)
{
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

void RemoteControlAccessKeeper::sendGrantsToUserSession(const QByteArray& userSessionId)
{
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
    sendEnabledUsers(TcpConnectionFinder(m_server).byUserIds(userIds.list()), roomId, {});
}

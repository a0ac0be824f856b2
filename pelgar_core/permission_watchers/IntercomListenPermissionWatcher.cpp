/*
 * Decides whether one user may listen on a room's intercom by asking for his effective room
 * permissions at each decision.
 */
#include "IntercomListenPermissionWatcher.h"

#include "PermissionUtil.h"

IntercomListenPermissionWatcher::IntercomListenPermissionWatcher(
    qint64 roomId, qint64 requesterUserId, Engine* engine, QObject* parent)
    : PermissionWatcher(requesterUserId, engine, parent)
    , m_roomId(roomId)
{
    refresh();
}

PermissionWatcher* IntercomListenPermissionWatcher::clone(QObject* parent) const
{
    return new IntercomListenPermissionWatcher(m_roomId, requesterUserId(), engine(), parent);
}

Permission IntercomListenPermissionWatcher::determinePermission() const
{
    // Already Denied when the right to use the intercom is denied. The denial carries no reason
    // text.
    return Permission(
        PermissionUtil::effectiveRoomPermissions(requesterUserId(), m_roomId, engine()).canIntercomListen()
        == PermissionState::Granted);
}

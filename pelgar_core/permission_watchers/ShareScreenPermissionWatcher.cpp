/*
 * Grants screen sharing when the requester's effective permissions in the room hold Granted for
 * it, and refuses without a reason text on any other state.
 */
#include "ShareScreenPermissionWatcher.h"

#include "PermissionUtil.h"

ShareScreenPermissionWatcher::ShareScreenPermissionWatcher(
    qint64 roomId, qint64 requesterUserId, Engine* engine, QObject* parent)
    : PermissionWatcher(requesterUserId, engine, parent)
    , m_roomId(roomId)
{
    // Must follow the setting of m_roomId, which determinePermission() reads.
    refresh();
}

PermissionWatcher* ShareScreenPermissionWatcher::clone(QObject* parent) const
{
    return new ShareScreenPermissionWatcher(m_roomId, requesterUserId(), engine(), parent);
}

Permission ShareScreenPermissionWatcher::determinePermission() const
{
    return Permission(PermissionUtil::effectiveRoomPermissions(requesterUserId(), m_roomId, engine()).canShareScreen()
        == PermissionState::Granted);
}

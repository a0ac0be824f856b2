/*
 * Decides whether one user may watch a room's intercom video, taken from his effective room
 * permissions at each decision.
 */
#include "IntercomWatchVideoPermissionWatcher.h"

#include "PermissionUtil.h"

IntercomWatchVideoPermissionWatcher::IntercomWatchVideoPermissionWatcher(
    qint64 roomId, qint64 requesterUserId, Engine* engine, QObject* parent)
    : PermissionWatcher(requesterUserId, engine, parent)
    , m_roomId(roomId)
{
    refresh();
}

PermissionWatcher* IntercomWatchVideoPermissionWatcher::clone(QObject* parent) const
{
    return new IntercomWatchVideoPermissionWatcher(m_roomId, requesterUserId(), engine(), parent);
}

Permission IntercomWatchVideoPermissionWatcher::determinePermission() const
{
    // An active administrator who is a member gets this right whatever the room's settings say. A
    // denial carries no reason text.
    return Permission(
        PermissionUtil::effectiveRoomPermissions(requesterUserId(), m_roomId, engine()).canIntercomWatchVideo()
        == PermissionState::Granted);
}

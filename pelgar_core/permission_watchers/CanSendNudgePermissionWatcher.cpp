/*
 * Decides whether the requester may send a nudge in a room, purely from the effective room
 * permission.
 */
#include "CanSendNudgePermissionWatcher.h"

#include "PermissionUtil.h"

CanSendNudgePermissionWatcher::CanSendNudgePermissionWatcher(
    qint64 roomId, qint64 requesterUserId, Engine* engine, QObject* parent)
    : PermissionWatcher(requesterUserId, engine, parent)
    , m_roomId(roomId)
{
    refresh();
}

PermissionWatcher* CanSendNudgePermissionWatcher::clone(QObject* parent) const
{
    return new CanSendNudgePermissionWatcher(m_roomId, requesterUserId(), engine(), parent);
}

Permission CanSendNudgePermissionWatcher::determinePermission() const
{
    // Any state other than Granted becomes a denial; there is no separate test for administrators
    // or for the room here.
    return Permission(PermissionUtil::effectiveRoomPermissions(requesterUserId(), m_roomId, engine()).canSendNudge()
        == PermissionState::Granted);
}

/*
 * Decides whether the requester may create issues in a room, purely from the effective room
 * permission.
 */
#include "CreateIssuesPermissionWatcher.h"

#include "PermissionUtil.h"

CreateIssuesPermissionWatcher::CreateIssuesPermissionWatcher(
    qint64 roomId, qint64 requesterUserId, Engine* engine, QObject* parent)
    : PermissionWatcher(requesterUserId, engine, parent)
    , m_roomId(roomId)
{
    refresh();
}

PermissionWatcher* CreateIssuesPermissionWatcher::clone(QObject* parent) const
{
    return new CreateIssuesPermissionWatcher(m_roomId, requesterUserId(), engine(), parent);
}

Permission CreateIssuesPermissionWatcher::determinePermission() const
{
    // Needs exactly Granted; any other state is a denial with no reason given here.
    return Permission(PermissionUtil::effectiveRoomPermissions(requesterUserId(), m_roomId, engine()).canCreateIssues()
        == PermissionState::Granted);
}

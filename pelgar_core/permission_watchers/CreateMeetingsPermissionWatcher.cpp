/*
 * Decides whether a meeting may be created in a room, first by where it would be placed and then
 * by the effective room permission.
 */
#include "CreateMeetingsPermissionWatcher.h"

#include "PermissionUtil.h"

CreateMeetingsPermissionWatcher::CreateMeetingsPermissionWatcher(
    qint64 roomId, bool isInDiscussion, qint64 requesterUserId, Engine* engine, QObject* parent)
    : PermissionWatcher(requesterUserId, engine, parent)
    , m_roomId(roomId)
    , m_isInDiscussion(isInDiscussion)
{
    refresh();
}

PermissionWatcher* CreateMeetingsPermissionWatcher::clone(QObject* parent) const
{
    return new CreateMeetingsPermissionWatcher(m_roomId, m_isInDiscussion, requesterUserId(), engine(), parent);
}

Permission CreateMeetingsPermissionWatcher::determinePermission() const
{
    // Tested before anything about the requester, so no permission can lift it, and the denial
    // names the discussion as the reason.
    if (m_isInDiscussion) {
        return Permission::denied(QStringLiteral("Creating meetings in discussion is forbidden"));
    }
    return Permission(
        PermissionUtil::effectiveRoomPermissions(requesterUserId(), m_roomId, engine()).canCreateMeetings()
        == PermissionState::Granted);
}

/*
 * Decides whether one user may talk on a room's intercom, taken from his effective room
 * permissions at each decision.
 */
#include "IntercomTalkPermissionWatcher.h"

#include "PermissionUtil.h"

IntercomTalkPermissionWatcher::IntercomTalkPermissionWatcher(
    qint64 roomId, qint64 requesterUserId, Engine* engine, QObject* parent)
    : PermissionWatcher(requesterUserId, engine, parent)
    , m_roomId(roomId)
{
    refresh();
}

PermissionWatcher* IntercomTalkPermissionWatcher::clone(QObject* parent) const
{
    return new IntercomTalkPermissionWatcher(m_roomId, requesterUserId(), engine(), parent);
}

Permission IntercomTalkPermissionWatcher::determinePermission() const
{
    // Inherited is already resolved to Denied by then, so comparing with Granted settles it. A
    // denial has no reason text.
    return Permission(PermissionUtil::effectiveRoomPermissions(requesterUserId(), m_roomId, engine()).canIntercomTalk()
        == PermissionState::Granted);
}

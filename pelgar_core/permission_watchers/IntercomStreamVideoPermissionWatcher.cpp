/*
 * Decides whether one user may stream video on a room's intercom, reading the right from his
 * effective room permissions at each decision.
 */
#include "IntercomStreamVideoPermissionWatcher.h"

#include "PermissionUtil.h"

IntercomStreamVideoPermissionWatcher::IntercomStreamVideoPermissionWatcher(
    qint64 roomId, qint64 requesterUserId, Engine* engine, QObject* parent)
    : PermissionWatcher(requesterUserId, engine, parent)
    , m_roomId(roomId)
{
    refresh();
}

PermissionWatcher* IntercomStreamVideoPermissionWatcher::clone(QObject* parent) const
{
    return new IntercomStreamVideoPermissionWatcher(m_roomId, requesterUserId(), engine(), parent);
}

Permission IntercomStreamVideoPermissionWatcher::determinePermission() const
{
    // A non-member gets all rights denied there, so membership needs no check here. The denial has
    // no reason text.
    return Permission(
        PermissionUtil::effectiveRoomPermissions(requesterUserId(), m_roomId, engine()).canIntercomStreamVideo()
        == PermissionState::Granted);
}

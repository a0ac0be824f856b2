/*
 * Decides whether the requester may leave a room unaided. The room must exist and be public;
 * moderators and active administrators may then leave at once, and for the rest the room's own
 * property decides.
 */
#include "CanUserSelfRemoveFromRoomPermissionWatcher.h"

#include "Engine.h"
#include "EngineErrors.h"
#include "PermissionReasonTexts.h"
#include "Room.h"
#include "RoomEngine.h"

CanUserSelfRemoveFromRoomPermissionWatcher::CanUserSelfRemoveFromRoomPermissionWatcher(
    qint64 roomId, qint64 requesterUserId, Engine* engine, QObject* parent)
    : PermissionWatcher(requesterUserId, engine, parent)
    , m_roomId(roomId)
{
    refresh();
}

PermissionWatcher* CanUserSelfRemoveFromRoomPermissionWatcher::clone(QObject* parent) const
{
    return new CanUserSelfRemoveFromRoomPermissionWatcher(m_roomId, requesterUserId(), engine(), parent);
}

Permission CanUserSelfRemoveFromRoomPermissionWatcher::determinePermission() const
{
    const Room room = engine()->roomEngine()->roomByRoomId(m_roomId);
    if (room.isNull()) {
        return Permission::denied(EngineErrors::roomNotFound(m_roomId));
    }
    // Stands before the tests on the requester, so being a moderator or administrator does not
    // open rooms of other types.
    if (room.roomType() != RoomType::Public) {
        return Permission::denied(permission_reason_texts::onlyPublicRoomTypeIsAllowed());
    }
    // The moderator test comes first: it logs a requester who is no member.
    if (isRoomModerator(m_roomId) || isRequesterActiveAdmin()) {
        return Permission::granted();
    }
    // Reached by ordinary requesters alone, so switching the property off does not hold back
    // moderators or administrators.
    return Permission(room.properties().canUserSelfRemoveFromThisRoom());
}

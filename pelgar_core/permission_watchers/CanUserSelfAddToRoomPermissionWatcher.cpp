/*
 * Decides whether the requester may join a room unaided. The room must exist and be public; then
 * either an active administrator's rights or the room's own property is enough.
 */
#include "CanUserSelfAddToRoomPermissionWatcher.h"

#include "Engine.h"
#include "EngineErrors.h"
#include "PermissionReasonTexts.h"
#include "Room.h"
#include "RoomEngine.h"

CanUserSelfAddToRoomPermissionWatcher::CanUserSelfAddToRoomPermissionWatcher(
    qint64 roomId, qint64 requesterUserId, Engine* engine, QObject* parent)
    : PermissionWatcher(requesterUserId, engine, parent)
    , m_roomId(roomId)
{
    refresh();
}

PermissionWatcher* CanUserSelfAddToRoomPermissionWatcher::clone(QObject* parent) const
{
    return new CanUserSelfAddToRoomPermissionWatcher(m_roomId, requesterUserId(), engine(), parent);
}

Permission CanUserSelfAddToRoomPermissionWatcher::determinePermission() const
{
    const Room room = engine()->roomEngine()->roomByRoomId(m_roomId);
    if (room.isNull()) {
        return Permission::denied(EngineErrors::roomNotFound(m_roomId));
    }
    // With the property off, an administrator still passes and an ordinary user is denied. Rooms
    // of other types fall through to the denial below, even for administrators.
    if (room.roomType() == RoomType::Public) {
        return Permission(isRequesterActiveAdmin() || room.properties().canUserSelfAddToThisRoom());
    }
    return Permission::denied(permission_reason_texts::onlyPublicRoomTypeIsAllowed());
}

/*
 * Decides whether a public room may be cloned, by putting three conditions on the source room in
 * front of the inherited rule for creating public rooms. The room must exist, be public and have
 * the requester as a member; the base class then has the last word.
 */
#include "ClonePublicRoomPermissionWatcher.h"

#include "Engine.h"
#include "EngineErrors.h"
#include "Room.h"
#include "RoomEngine.h"
#include "UserToRoomRelation.h"
#include "UserToRoomRelationEngine.h"

// The base constructor has already decided once, by the base rule alone.
ClonePublicRoomPermissionWatcher::ClonePublicRoomPermissionWatcher(
    qint64 roomId, qint64 requesterUserId, Engine* engine, QObject* parent)
    : CreatePublicRoomPermissionWatcher(requesterUserId, engine, parent)
    , m_roomId(roomId)
{
    // Needed again at this level, as the source room plays no part until m_roomId is set.
    refresh();
}

PermissionWatcher* ClonePublicRoomPermissionWatcher::clone(QObject* parent) const
{
    return new ClonePublicRoomPermissionWatcher(m_roomId, requesterUserId(), engine(), parent);
}

Permission ClonePublicRoomPermissionWatcher::determinePermission() const
{
    const Room room = engine()->roomEngine()->roomByRoomId(m_roomId);
    if (room.isNull()) {
        return Permission::denied(EngineErrors::roomNotFound(m_roomId));
    }
    if (room.roomType() != RoomType::Public) {
        return Permission::denied(QStringLiteral("Only Public room can be cloned"));
    }
    // Holds for administrators too, since their shortcut sits in the base rule, which is asked
    // afterwards.
    if (engine()->userToRoomRelationEngine()->userToRoomRelation(requesterUserId(), m_roomId).isNull()) {
        return Permission::denied(EngineErrors::userToRoomRelationNotFound(requesterUserId(), m_roomId));
    }
    return CreatePublicRoomPermissionWatcher::determinePermission();
}

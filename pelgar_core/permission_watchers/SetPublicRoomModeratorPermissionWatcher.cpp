/*
 * Decides whether a moderator role may be given to or taken from a member of a room. The requester
 * is judged first, then the room, then the target's membership, and last whether the change makes
 * sense for the room's present moderators. Each object is tested for null before its properties
 * are read, so the order of the checks matters, and it also settles which denial text is returned
 * when several apply.
 */
#include "SetPublicRoomModeratorPermissionWatcher.h"

#include "Engine.h"
#include "EngineErrors.h"
#include "FlatSet.h"
#include "Room.h"
#include "RoomEngine.h"
#include "UserToRoomRelation.h"
#include "UserToRoomRelationEngine.h"

SetPublicRoomModeratorPermissionWatcher::SetPublicRoomModeratorPermissionWatcher(
    qint64 roomId, qint64 targetUserId, bool isModerator, qint64 requesterUserId, Engine* engine, QObject* parent)
    : PermissionWatcher(requesterUserId, engine, parent)
    , m_roomId(roomId)
    , m_targetUserId(targetUserId)
    , m_isModerator(isModerator)
{
    refresh();
}

PermissionWatcher* SetPublicRoomModeratorPermissionWatcher::clone(QObject* parent) const
{
    return new SetPublicRoomModeratorPermissionWatcher(
        m_roomId, m_targetUserId, m_isModerator, requesterUserId(), engine(), parent);
}

Permission SetPublicRoomModeratorPermissionWatcher::determinePermission() const
{
    UserToRoomRelationEngine* relations = engine()->userToRoomRelationEngine();
    const UserToRoomRelation relation = relations->userToRoomRelation(requesterUserId(), m_roomId);
    // Administrators need a membership of the room as well, since this comes before the role
    // check.
    if (relation.isNull()) {
        return Permission::denied(EngineErrors::userToRoomRelationNotFound(requesterUserId(), m_roomId));
    }
    if (!isRequesterActiveAdmin() && !relation.properties().isModerator()) {
        return Permission::denied(QStringLiteral("Room moderator or Admin privilege required"));
    }
    const Room room = engine()->roomEngine()->roomByRoomId(m_roomId);
    if (room.isNull()) {
        return Permission::denied(EngineErrors::roomNotFound(m_roomId));
    }
    if (room.roomType() == RoomType::Private) {
        return Permission::denied(QStringLiteral("Cannot set moderator for private room."));
    }
    const UserToRoomRelation targetRelation = relations->userToRoomRelation(m_targetUserId, m_roomId);
    if (targetRelation.isNull()) {
        return Permission::denied(EngineErrors::userToRoomRelationNotFound(m_targetUserId, m_roomId));
    }
    const bool isTargetModerator = targetRelation.properties().isModerator();
    // This and the next check reject requests that would change nothing. Past them, the flag
    // differs from the target's present role.
    if (isTargetModerator && m_isModerator) {
        return Permission::denied(QStringLiteral("The target user is already moderator"));
    }
    if (!isTargetModerator && !m_isModerator) {
        return Permission::denied(QStringLiteral("The target user is already not moderator"));
    }
    // The target is known to be a moderator here. The removal is tried on a local set: {5} without
    // 5 is empty and denied, {5, 8} without 5 leaves 8 and passes.
    if (!m_isModerator) {
        FlatSet<qint64> remaining = relations->moderatorUserIdsByRoomId(m_roomId);
        remaining.remove(m_targetUserId);
        if (remaining.isEmpty()) {
            return Permission::denied(QStringLiteral("Cannot disable the last moderator in this room."));
        }
    }
    return Permission::granted();
}

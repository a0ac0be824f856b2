/*
 * Decides whether one user may delete a room by checking the requester, then the room, then the
 * membership; the first check that fails supplies the reason text. An active administrator needs
 * no membership, while others must be members, and in a public room moderators as well. The answer
 * is worked out once at construction and again on each engine event through the base class.
 */
#include "DeleteRoomPermissionWatcher.h"

#include "Engine.h"
#include "EngineErrors.h"
#include "PermissionChecks.h"
#include "PermissionReasonTexts.h"
#include "PermissionUtil.h"
#include "Room.h"
#include "RoomEngine.h"
#include "User.h"
#include "UserEngine.h"
#include "UserToRoomRelation.h"
#include "UserToRoomRelationEngine.h"

DeleteRoomPermissionWatcher::DeleteRoomPermissionWatcher(
    qint64 roomId, qint64 requesterUserId, Engine* engine, QObject* parent)
    : PermissionWatcher(requesterUserId, engine, parent)
    , m_roomId(roomId)
{
    // Has to run here: during the base constructor a virtual call would not reach this class, and
    // m_roomId would not be set yet.
    refresh();
}

PermissionWatcher* DeleteRoomPermissionWatcher::clone(QObject* parent) const
{
    return new DeleteRoomPermissionWatcher(m_roomId, requesterUserId(), engine(), parent);
}

Permission DeleteRoomPermissionWatcher::determinePermission() const
{
    const User user = engine()->userEngine()->userByUserId(requesterUserId());
    if (const auto denial = permission_watchers_impl::missingOrInactiveRequesterDenial(
            user, requesterUserId(), permission_reason_texts::userStatusMustBeActive())) {
        return *denial;
    }
    const Room room = engine()->roomEngine()->roomByRoomId(m_roomId);
    if (room.isNull()) {
        return Permission::denied(EngineErrors::roomNotFound(m_roomId));
    }
    // Placed after the room check, so a missing room is denied to administrators too, and before
    // the membership lookup, so they need no relation.
    if (isActiveAdmin(user)) {
        return Permission::granted();
    }
    const UserToRoomRelation relation
        = engine()->userToRoomRelationEngine()->userToRoomRelation(requesterUserId(), m_roomId);
    if (relation.isNull()) {
        return Permission::denied(EngineErrors::userToRoomRelationNotFound(requesterUserId(), m_roomId));
    }
    switch (room.roomType().value()) {
    case RoomType::Private:
        return Permission::granted();
    case RoomType::Public:
        return relation.properties().isModerator()
            ? Permission::granted()
            : Permission::denied(permission_reason_texts::moderatorOrAdminRightsRequired());
    }
    // Reached when no case matches, so a room type without its own rule is denied.
    return Permission::denied(QStringLiteral("Unhandled RoomType:") + room.roomType().name());
}

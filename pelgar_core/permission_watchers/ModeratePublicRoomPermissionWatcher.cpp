/*
 * Decides whether one user may moderate a public room. The checks go from requester to room,
 * membership, room type and finally role, and the first that fails gives the reason text, so their
 * order decides which reason is reported. Unlike deleting a room, being an administrator does not
 * replace membership here.
 */
#include "ModeratePublicRoomPermissionWatcher.h"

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

ModeratePublicRoomPermissionWatcher::ModeratePublicRoomPermissionWatcher(
    qint64 roomId, qint64 requesterUserId, Engine* engine, QObject* parent)
    : PermissionWatcher(requesterUserId, engine, parent)
    , m_roomId(roomId)
{
    // Called once m_roomId is set, because the decision reads it.
    refresh();
}

PermissionWatcher* ModeratePublicRoomPermissionWatcher::clone(QObject* parent) const
{
    return new ModeratePublicRoomPermissionWatcher(m_roomId, requesterUserId(), engine(), parent);
}

Permission ModeratePublicRoomPermissionWatcher::determinePermission() const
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
    // Administrators too must be members.
    const UserToRoomRelation relation
        = engine()->userToRoomRelationEngine()->userToRoomRelation(requesterUserId(), m_roomId);
    if (relation.isNull()) {
        return Permission::denied(EngineErrors::userToRoomRelationNotFound(requesterUserId(), m_roomId));
    }
    // Comes before the role check, so a moderator or administrator is denied too when the room is
    // not public.
    if (room.roomType() != RoomType::Public) {
        return Permission::denied(QStringLiteral("The meeting room type expected."));
    }
    // Reads the relation and user already fetched above; isRoomModerator() and
    // isRequesterActiveAdmin() would look them up again.
    if (relation.properties().isModerator() || isActiveAdmin(user)) {
        return Permission::granted();
    }
    return Permission::denied(permission_reason_texts::moderatorOrAdminRightsRequired());
}

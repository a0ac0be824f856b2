/*
 * Decides whether one user may put another into a public room. determinePermission() first asks
 * what the requester may do, through two short-lived watchers, and then looks at the target user,
 * the room and an existing membership. The first check that fails ends the decision and sets the
 * reason.
 */
#include "AddUserToPublicRoomPermissionWatcher.h"

#include "CanUserSelfAddToRoomPermissionWatcher.h"
#include "Engine.h"
#include "EngineErrors.h"
#include "ModeratePublicRoomPermissionWatcher.h"
#include "Room.h"
#include "RoomEngine.h"
#include "User.h"
#include "UserEngine.h"
#include "UserToRoomRelation.h"
#include "UserToRoomRelationEngine.h"

AddUserToPublicRoomPermissionWatcher::AddUserToPublicRoomPermissionWatcher(
    qint64 targetUserId, qint64 roomId, qint64 requesterUserId, Engine* engine, QObject* parent)
    : PermissionWatcher(requesterUserId, engine, parent)
    , m_targetUserId(targetUserId)
    , m_roomId(roomId)
{
    // Run here because a virtual call made in the base constructor cannot reach this class's
    // determinePermission(), which also needs both ids set.
    refresh();
}

PermissionWatcher* AddUserToPublicRoomPermissionWatcher::clone(QObject* parent) const
{
    return new AddUserToPublicRoomPermissionWatcher(m_targetUserId, m_roomId, requesterUserId(), engine(), parent);
}

Permission AddUserToPublicRoomPermissionWatcher::determinePermission() const
{
    {
        // Either right is enough. Both watchers are parentless stack objects that end with this
        // block.
        const ModeratePublicRoomPermissionWatcher moderate(m_roomId, requesterUserId(), engine(), nullptr);
        const CanUserSelfAddToRoomPermissionWatcher selfAdd(m_roomId, requesterUserId(), engine(), nullptr);
        if (!moderate.permission().isGranted() && !selfAdd.permission().isGranted()) {
            return Permission::denied();
        }
    }
    // Where users may add themselves, anybody may add anybody: the target is not compared
    // with the requester.
    const User target = engine()->userEngine()->userByUserId(m_targetUserId);
    if (target.isNull()) {
        return Permission::denied(QStringLiteral("User is not exists"));
    }
    // Her memberships are on their way out, as she is.
    if (target.status() == UserStatus::DeletionInProgress) {
        return Permission::denied(EngineErrors::userDeletionInProgress());
    }
    const Room room = engine()->roomEngine()->roomByRoomId(m_roomId);
    if (room.isNull()) {
        return Permission::denied(QStringLiteral("Room is not exists"));
    }
    if (room.roomType() != RoomType::Public) {
        return Permission::denied(QStringLiteral("RoomType is not Public"));
    }
    // A relation that is already there refuses the request, so a second add of the same user is
    // denied.
    if (!engine()->userToRoomRelationEngine()->userToRoomRelation(m_targetUserId, m_roomId).isNull()) {
        return Permission::denied(QStringLiteral("User is already in Room"));
    }
    return Permission::granted();
}

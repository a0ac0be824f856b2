/*
 * Decides whether a call may be started in a room, from the effective room permissions to listen
 * and to talk. The requester must hold both in any type of room, and in a private room
 * determinePermission() puts the same test to the other members.
 */
#include "CanCallPermissionWatcher.h"

#include "Engine.h"
#include "PermissionUtil.h"
#include "Room.h"
#include "RoomEngine.h"
#include "UserToRoomRelation.h"
#include "UserToRoomRelationEngine.h"
#include "UserToRoomRelationSet.h"

CanCallPermissionWatcher::CanCallPermissionWatcher(
    qint64 roomId, qint64 requesterUserId, Engine* engine, QObject* parent)
    : PermissionWatcher(requesterUserId, engine, parent)
    , m_roomId(roomId)
{
    refresh();
}

PermissionWatcher* CanCallPermissionWatcher::clone(QObject* parent) const
{
    return new CanCallPermissionWatcher(m_roomId, requesterUserId(), engine(), parent);
}

Permission CanCallPermissionWatcher::determinePermission() const
{
    // Both states must be Granted; a user who may listen but not talk fails.
    const auto canListenAndTalk = [this](qint64 userId) {
        const RoomPermissions permissions = PermissionUtil::effectiveRoomPermissions(userId, m_roomId, engine());
        return permissions.canIntercomListen() == PermissionState::Granted
            && permissions.canIntercomTalk() == PermissionState::Granted;
    };
    if (!canListenAndTalk(requesterUserId())) {
        return Permission::denied();
    }
    const Room room = engine()->roomEngine()->roomByRoomId(m_roomId);
    // The type can't be read from a missing room, so this ends in a denial.
    if (room.isNull()) {
        return Permission::denied();
    }
    // In a private room the one called must be able to answer.
    if (room.roomType() == RoomType::Private) {
        const UserToRoomRelationSet relations
            = engine()->userToRoomRelationEngine()->userToRoomRelationsByRoomId(m_roomId);
        // The requester is skipped, having passed above. One other member who fails is enough to
        // deny, and with no other member the loop denies nothing.
        for (const UserToRoomRelation& relation : relations) {
            if (relation.userId() != requesterUserId() && !canListenAndTalk(relation.userId())) {
                return Permission::denied();
            }
        }
    }
    return Permission::granted();
}

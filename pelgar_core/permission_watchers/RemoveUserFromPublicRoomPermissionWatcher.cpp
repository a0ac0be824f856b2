/*
 * Decides whether a user may be taken out of a public room, either by leaving or by being removed
 * by somebody who may moderate it. The decision builds two other watchers on the stack for one
 * question each, and reads the membership and the moderators from the relation engine.
 * Construction stores the targets before it refreshes, and clone goes through the same
 * constructor, so a copy decides afresh.
 */
#include "RemoveUserFromPublicRoomPermissionWatcher.h"

#include "CanUserSelfRemoveFromRoomPermissionWatcher.h"
#include "Engine.h"
#include "EngineErrors.h"
#include "FlatSet.h"
#include "ModeratePublicRoomPermissionWatcher.h"
#include "UserToRoomRelation.h"
#include "UserToRoomRelationEngine.h"

RemoveUserFromPublicRoomPermissionWatcher::RemoveUserFromPublicRoomPermissionWatcher(
    qint64 targetUserId, qint64 roomId, qint64 requesterUserId, Engine* engine, QObject* parent)
    : PermissionWatcher(requesterUserId, engine, parent)
    , m_targetUserId(targetUserId)
    , m_roomId(roomId)
{
    refresh();
}

PermissionWatcher* RemoveUserFromPublicRoomPermissionWatcher::clone(QObject* parent) const
{
    return new RemoveUserFromPublicRoomPermissionWatcher(m_targetUserId, m_roomId, requesterUserId(), engine(), parent);
}

Permission RemoveUserFromPublicRoomPermissionWatcher::determinePermission() const
{
    const bool isSelf = m_targetUserId == requesterUserId();
    {
        const ModeratePublicRoomPermissionWatcher moderate(m_roomId, requesterUserId(), engine(), nullptr);
        // A user who leaves needs no moderation right; removing somebody else does.
        if (!moderate.permission().isGranted() && !isSelf) {
            return Permission::denied();
        }
    }
    UserToRoomRelationEngine* relations = engine()->userToRoomRelationEngine();
    const UserToRoomRelation targetRelation = relations->userToRoomRelation(m_targetUserId, m_roomId);
    if (targetRelation.isNull()) {
        return Permission::denied(EngineErrors::userToRoomRelationNotFound(m_targetUserId, m_roomId));
    }
    // The target is a moderator here: with 1 moderator, 1 < 2 denies, and with 2 the removal goes
    // on. This binds a moderator who leaves as well.
    if (targetRelation.properties().isModerator() && relations->moderatorUserIdsByRoomId(m_roomId).size() < 2) {
        return Permission::denied(QStringLiteral("Removing last Moderator from Public Room is forbidden"));
    }
    // Moderators leaving are bound by the room's self-removal rule as well.
    if (isSelf) {
        const CanUserSelfRemoveFromRoomPermissionWatcher selfRemove(m_roomId, requesterUserId(), engine(), nullptr);
        if (!selfRemove.permission().isGranted()) {
            return Permission::denied();
        }
    }
    return Permission::granted();
}

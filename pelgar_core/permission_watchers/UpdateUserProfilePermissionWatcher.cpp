/*
 * Lets users change their own profile and active administrators change anybody's, as long as the
 * target exists and is not being deleted. The state of the target is tested before the requester's
 * rights.
 */
#include "UpdateUserProfilePermissionWatcher.h"

#include "Engine.h"
#include "EngineErrors.h"
#include "PermissionUtil.h"
#include "User.h"
#include "UserEngine.h"

UpdateUserProfilePermissionWatcher::UpdateUserProfilePermissionWatcher(
    qint64 targetUserId, qint64 requesterUserId, Engine* engine, QObject* parent)
    : PermissionWatcher(requesterUserId, engine, parent)
    , m_targetUserId(targetUserId)
{
    refresh();
}

PermissionWatcher* UpdateUserProfilePermissionWatcher::clone(QObject* parent) const
{
    return new UpdateUserProfilePermissionWatcher(m_targetUserId, requesterUserId(), engine(), parent);
}

Permission UpdateUserProfilePermissionWatcher::determinePermission() const
{
    const User target = engine()->userEngine()->userByUserId(m_targetUserId);
    if (target.isNull()) {
        return Permission::denied(EngineErrors::userNotFound(m_targetUserId));
    }
    // Stands before the ownership test, so a running deletion blocks the user himself and
    // administrators as well.
    if (target.status() == UserStatus::DeletionInProgress) {
        return Permission::denied(EngineErrors::userDeletionInProgress());
    }
    // A stranger is refused here without a reason text.
    return Permission(m_targetUserId == requesterUserId() || isRequesterActiveAdmin());
}

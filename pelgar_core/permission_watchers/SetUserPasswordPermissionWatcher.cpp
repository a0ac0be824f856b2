/*
 * Decides whether a password may be set, for another user or for oneself. Active administrators
 * pass for whichever target; others may only change their own password, and then either a forced
 * change or the global permission has to allow it.
 */
#include "SetUserPasswordPermissionWatcher.h"

#include "Engine.h"
#include "EngineErrors.h"
#include "PermissionUtil.h"
#include "User.h"
#include "UserEngine.h"

SetUserPasswordPermissionWatcher::SetUserPasswordPermissionWatcher(
    qint64 targetUserId, qint64 requesterUserId, Engine* engine, QObject* parent)
    : PermissionWatcher(requesterUserId, engine, parent)
    , m_targetUserId(targetUserId)
{
    refresh();
}

PermissionWatcher* SetUserPasswordPermissionWatcher::clone(QObject* parent) const
{
    return new SetUserPasswordPermissionWatcher(m_targetUserId, requesterUserId(), engine(), parent);
}

Permission SetUserPasswordPermissionWatcher::determinePermission() const
{
    if (isRequesterActiveAdmin()) {
        return Permission::granted();
    }
    // Past this check target and requester are the same user, so the code below may use either id.
    if (m_targetUserId != requesterUserId()) {
        return Permission::denied();
    }
    const User user = engine()->userEngine()->userByUserId(m_targetUserId);
    if (user.isNull()) {
        return Permission::denied();
    }
    // A forced change must stay possible whatever the permissions say.
    if (user.properties().isUserForcedToChangeItsPassword()) {
        return Permission::granted();
    }
    // A state other than Granted denies.
    return Permission(PermissionUtil::effectiveGlobalPermissions(requesterUserId(), engine()).canChangePassword()
        == PermissionState::Granted);
}

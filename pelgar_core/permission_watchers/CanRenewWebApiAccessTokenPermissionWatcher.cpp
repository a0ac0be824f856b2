/*
 * Decides whether a web API access token may be renewed: an active administrator may do it for any
 * target, others just for themselves and with the matching global permission.
 */
#include "CanRenewWebApiAccessTokenPermissionWatcher.h"

#include "PermissionUtil.h"

CanRenewWebApiAccessTokenPermissionWatcher::CanRenewWebApiAccessTokenPermissionWatcher(
    qint64 targetUserId, qint64 requesterUserId, Engine* engine, QObject* parent)
    : PermissionWatcher(requesterUserId, engine, parent)
    , m_targetUserId(targetUserId)
{
    refresh();
}

PermissionWatcher* CanRenewWebApiAccessTokenPermissionWatcher::clone(QObject* parent) const
{
    return new CanRenewWebApiAccessTokenPermissionWatcher(m_targetUserId, requesterUserId(), engine(), parent);
}

Permission CanRenewWebApiAccessTokenPermissionWatcher::determinePermission() const
{
    if (isRequesterActiveAdmin()) {
        return Permission::granted();
    }
    // Comes before the permission lookup, so that the global permission never reaches another
    // user's token: requester 7 with target 9 is denied whatever the setting.
    if (m_targetUserId != requesterUserId()) {
        return Permission::denied();
    }
    return Permission(
        PermissionUtil::effectiveGlobalPermissions(requesterUserId(), engine()).canRenewWebApiAccessToken()
        == PermissionState::Granted);
}

/*
 * Decides whether a user may search for others, which follows from the right to open a room.
 * Administrators pass at once; for others, the effective global permissions are read and one of
 * the two room creation rights is enough.
 */
#include "SearchUserPermissionWatcher.h"

#include "Engine.h"
#include "EngineErrors.h"
#include "PermissionChecks.h"
#include "PermissionReasonTexts.h"
#include "PermissionUtil.h"
#include "User.h"
#include "UserEngine.h"

SearchUserPermissionWatcher::SearchUserPermissionWatcher(qint64 requesterUserId, Engine* engine, QObject* parent)
    : PermissionWatcher(requesterUserId, engine, parent)
{
    refresh();
}

PermissionWatcher* SearchUserPermissionWatcher::clone(QObject* parent) const
{
    return new SearchUserPermissionWatcher(requesterUserId(), engine(), parent);
}

Permission SearchUserPermissionWatcher::determinePermission() const
{
    const User user = engine()->userEngine()->userByUserId(requesterUserId());
    // Comes before the administrator check, so this denial applies to administrators too.
    if (const auto denial = permission_watchers_impl::missingOrInactiveRequesterDenial(
            user, requesterUserId(), permission_reason_texts::userStatusMustBeActive())) {
        return *denial;
    }
    if (user.isAdmin()) {
        return Permission::granted();
    }
    const GlobalPermissions permissions = PermissionUtil::effectiveGlobalPermissions(requesterUserId(), engine());
    // With private rooms not granted but public rooms granted, the search is still allowed.
    if (permissions.canCreatePrivateRoom() == PermissionState::Granted
        || permissions.canCreatePublicRoom() == PermissionState::Granted) {
        return Permission::granted();
    }
    return Permission::denied(permission_reason_texts::deniedByPermissionSettings());
}

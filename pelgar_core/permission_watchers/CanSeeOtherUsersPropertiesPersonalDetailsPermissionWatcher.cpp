/*
 * Decides whether a requester may see other users' personal details, and applies that decision to
 * a set of users. Active administrators pass at once; for others the effective global permission
 * counts.
 */
#include "CanSeeOtherUsersPropertiesPersonalDetailsPermissionWatcher.h"

#include "PermissionUtil.h"
#include "UserSet.h"

CanSeeOtherUsersPropertiesPersonalDetailsPermissionWatcher::CanSeeOtherUsersPropertiesPersonalDetailsPermissionWatcher(
    qint64 requesterUserId, Engine* engine, QObject* parent)
    : PermissionWatcher(requesterUserId, engine, parent)
{
    refresh();
}

PermissionWatcher* CanSeeOtherUsersPropertiesPersonalDetailsPermissionWatcher::clone(QObject* parent) const
{
    return new CanSeeOtherUsersPropertiesPersonalDetailsPermissionWatcher(requesterUserId(), engine(), parent);
}

Permission CanSeeOtherUsersPropertiesPersonalDetailsPermissionWatcher::determinePermission() const
{
    if (isRequesterActiveAdmin()) {
        return Permission::granted();
    }
    return Permission(PermissionUtil::effectiveGlobalPermissions(requesterUserId(), engine())
                          .canSeeOtherUsersPropertiesPersonalDetails()
        == PermissionState::Granted);
}

// Takes the set by value, so the clearing works on this function's own parameter, which is then
// returned. Without the right, the requester's id is the one exception passed on, so users keep
// their view of their own details.
UserSet usersWithPersonalDetailsVisibleTo(UserSet users, qint64 requesterUserId, Engine* engine)
{
    if (!CanSeeOtherUsersPropertiesPersonalDetailsPermissionWatcher(requesterUserId, engine, nullptr)
             .permission()
             .isGranted()) {
        users.clearPersonalDetailsExcept({ requesterUserId });
    }
    return users;
}

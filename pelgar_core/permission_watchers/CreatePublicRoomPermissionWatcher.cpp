/*
 * Decides whether the requester may create a public room: the account must exist and be active,
 * and then administrator status or the global permission is enough. The clone watcher derives from
 * this class and calls determinePermission() as its last step, so a change here alters cloning
 * too.
 */
#include "CreatePublicRoomPermissionWatcher.h"

#include "Engine.h"
#include "EngineErrors.h"
#include "PermissionChecks.h"
#include "PermissionReasonTexts.h"
#include "PermissionUtil.h"
#include "User.h"
#include "UserEngine.h"

CreatePublicRoomPermissionWatcher::CreatePublicRoomPermissionWatcher(
    qint64 requesterUserId, Engine* engine, QObject* parent)
    : PermissionWatcher(requesterUserId, engine, parent)
{
    refresh();
}

PermissionWatcher* CreatePublicRoomPermissionWatcher::clone(QObject* parent) const
{
    return new CreatePublicRoomPermissionWatcher(requesterUserId(), engine(), parent);
}

Permission CreatePublicRoomPermissionWatcher::determinePermission() const
{
    const User user = engine()->userEngine()->userByUserId(requesterUserId());
    // Comes before the administrator test, so an inactive administrator is denied as well.
    if (const auto denial = permission_watchers_impl::missingOrInactiveRequesterDenial(
            user, requesterUserId(), QStringLiteral("User status must be active."))) {
        return *denial;
    }
    if (user.isAdmin()) {
        return Permission::granted();
    }
    if (PermissionUtil::effectiveGlobalPermissions(requesterUserId(), engine()).canCreatePublicRoom()
        == PermissionState::Granted) {
        return Permission::granted();
    }
    // Tells the user that the settings caused the refusal, not the state of the account.
    return Permission::denied(permission_reason_texts::deniedByPermissionSettings());
}

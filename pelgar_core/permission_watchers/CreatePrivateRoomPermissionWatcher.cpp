/*
 * Decides whether the requester may open a private room with another user. Oneself as partner is
 * ruled out first, then a missing or inactive requester; administrators are granted next. Others
 * need the global permission and, once a partner is named, no private room already shared with
 * that partner.
 */
#include "CreatePrivateRoomPermissionWatcher.h"

#include "Engine.h"
#include "EngineErrors.h"
#include "PermissionChecks.h"
#include "PermissionReasonTexts.h"
#include "PermissionUtil.h"
#include "Room.h"
#include "RoomEngine.h"
#include "User.h"
#include "UserEngine.h"

CreatePrivateRoomPermissionWatcher::CreatePrivateRoomPermissionWatcher(
    qint64 otherUserId, qint64 requesterUserId, Engine* engine, QObject* parent)
    : PermissionWatcher(requesterUserId, engine, parent)
    , m_otherUserId(otherUserId)
{
    refresh();
}

PermissionWatcher* CreatePrivateRoomPermissionWatcher::clone(QObject* parent) const
{
    return new CreatePrivateRoomPermissionWatcher(m_otherUserId, requesterUserId(), engine(), parent);
}

Permission CreatePrivateRoomPermissionWatcher::determinePermission() const
{
    if (requesterUserId() == m_otherUserId) {
        return Permission::denied(QStringLiteral("Private chat with yourself"));
    }
    const User user = engine()->userEngine()->userByUserId(requesterUserId());
    // The helper's result tests true just when there is a denial to return, so the code below
    // deals with an existing, active requester.
    if (const auto denial = permission_watchers_impl::missingOrInactiveRequesterDenial(
            user, requesterUserId(), permission_reason_texts::userStatusMustBeActive())) {
        return *denial;
    }
    if (user.isAdmin()) {
        return Permission::granted();
    }
    if (PermissionUtil::effectiveGlobalPermissions(requesterUserId(), engine()).canCreatePrivateRoom()
        != PermissionState::Granted) {
        return Permission::denied();
    }
    // -1 asks in general, before a partner is chosen.
    if (m_otherUserId == -1) {
        return Permission::granted();
    }
    // No room found gives true and so a grant; an existing one gives a denial.
    return Permission(engine()->roomEngine()->privateRoomOfUsers(requesterUserId(), m_otherUserId).isNull());
}

/*
 * Decides whether an administrator may change the administrator role of another user. The checks
 * run from the requester to the target and end with a test that the role would really change. As
 * the requester is an active administrator and never the target, a granted removal still leaves
 * one administrator at the time of the decision.
 */
#include "SetUserAdminRolePermissionWatcher.h"

#include "Engine.h"
#include "EngineErrors.h"
#include "User.h"
#include "UserEngine.h"

SetUserAdminRolePermissionWatcher::SetUserAdminRolePermissionWatcher(
    qint64 targetUserId, qint64 requesterUserId, bool isAdmin, Engine* engine, QObject* parent)
    : PermissionWatcher(requesterUserId, engine, parent)
    , m_targetUserId(targetUserId)
    , m_isAdmin(isAdmin)
{
    refresh();
}

PermissionWatcher* SetUserAdminRolePermissionWatcher::clone(QObject* parent) const
{
    return new SetUserAdminRolePermissionWatcher(m_targetUserId, requesterUserId(), m_isAdmin, engine(), parent);
}

Permission SetUserAdminRolePermissionWatcher::determinePermission() const
{
    if (!isRequesterActiveAdmin()) {
        return Permission::denied();
    }
    if (m_targetUserId == requesterUserId()) {
        return Permission::denied(QStringLiteral("You can't enable or disable the admin role for yourself."));
    }
    const User target = engine()->userEngine()->userByUserId(m_targetUserId);
    if (target.isNull()) {
        return Permission::denied(EngineErrors::userNotFound(m_targetUserId));
    }
    // Clients compare the text, the double blank of the positive form included.
    if (m_isAdmin == target.isAdmin()) {
        // With m_isAdmin false and a target without the role, the text reads: The user already is
        // not admin.
        return Permission::denied(QStringLiteral("The user already is ")
            + (m_isAdmin ? QString() : QStringLiteral("not")) + QStringLiteral(" admin"));
    }
    return Permission::granted();
}

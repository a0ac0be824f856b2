/*
 * Decides whether one user may change another user's status, through a chain of checks that ends
 * at the first refusal. The administrator check comes first, so a requester who is not an active
 * administrator gets a plain refusal that tells nothing about the target. The constructor stores
 * the request and calls refresh(); clone() repeats the same request under another parent.
 */
#include "SetUserStatusPermissionWatcher.h"

#include "Engine.h"
#include "EngineErrors.h"
#include "User.h"
#include "UserEngine.h"

SetUserStatusPermissionWatcher::SetUserStatusPermissionWatcher(qint64 targetUserId,
    const QList<UserStatus>& acceptedCurrentStatuses, const UserStatus& newStatus, qint64 requesterUserId,
    Engine* engine, QObject* parent)
    : PermissionWatcher(requesterUserId, engine, parent)
    , m_targetUserId(targetUserId)
    , m_acceptedCurrentStatuses(acceptedCurrentStatuses)
    , m_newStatus(newStatus)
{
    // Called here and not in the base constructor, where virtual calls would not yet reach this
    // class and its members would be unset.
    refresh();
}

PermissionWatcher* SetUserStatusPermissionWatcher::clone(QObject* parent) const
{
    return new SetUserStatusPermissionWatcher(
        m_targetUserId, m_acceptedCurrentStatuses, m_newStatus, requesterUserId(), engine(), parent);
}

Permission SetUserStatusPermissionWatcher::determinePermission() const
{
    if (!isRequesterActiveAdmin()) {
        return Permission::denied();
    }
    if (m_targetUserId == requesterUserId()) {
        return Permission::denied(QStringLiteral("You can't set user status for yourself."));
    }
    const User target = engine()->userEngine()->userByUserId(m_targetUserId);
    if (target.isNull()) {
        return Permission::denied(EngineErrors::userNotFound(m_targetUserId));
    }
    const UserStatus current = target.status();
    // The caller's list narrows the transition rule below, and both must agree. An empty list
    // refuses every target.
    if (!m_acceptedCurrentStatuses.contains(current)) {
        return Permission::denied(QStringLiteral("Wrong current UserStatus: ") + current.name());
    }
    if (current.isTransitionAllowed(m_newStatus.value())) {
        return Permission::granted();
    }
    return Permission::denied(QStringLiteral("Wrong user status transition for user ") + target.displayName()
        + QStringLiteral(": from ") + current.name() + QStringLiteral(" to ") + m_newStatus.name());
}

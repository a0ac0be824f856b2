/*
 * Grants or denies by one test, whether the requester is an active administrator, with no room or
 * target involved.
 */
#include "AdminActionPermissionWatcher.h"

AdminActionPermissionWatcher::AdminActionPermissionWatcher(qint64 requesterUserId, Engine* engine, QObject* parent)
    : PermissionWatcher(requesterUserId, engine, parent)
{
    refresh();
}

PermissionWatcher* AdminActionPermissionWatcher::clone(QObject* parent) const
{
    // The copy takes the same requester and engine but the parent given here, and decides afresh
    // in its constructor.
    return new AdminActionPermissionWatcher(requesterUserId(), engine(), parent);
}

Permission AdminActionPermissionWatcher::determinePermission() const
{
    return isRequesterActiveAdmin() ? Permission::granted()
                                    : Permission::denied(QStringLiteral("Admin rights required"));
}

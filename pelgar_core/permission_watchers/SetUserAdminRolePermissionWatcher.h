#pragma once

#include "PermissionWatcher.h"

// Whether the requester may give or take the target user's administrator role:
// administrators only, never for themselves. The requester comes second here.
class SetUserAdminRolePermissionWatcher : public PermissionWatcher {
    Q_OBJECT

public:
    SetUserAdminRolePermissionWatcher(
        qint64 targetUserId, qint64 requesterUserId, bool isAdmin, Engine* engine, QObject* parent);

    PermissionWatcher* clone(QObject* parent) const override;
    Permission determinePermission() const override;

private:
    const qint64 m_targetUserId;
    const bool m_isAdmin;
};

#pragma once

#include "PermissionWatcher.h"
#include "UserStatus.h"

#include <QList>

// Whether the requester may move the target user from his current status (one of the
// accepted ones) to the new one: administrators only, never for themselves.
class SetUserStatusPermissionWatcher : public PermissionWatcher {
    Q_OBJECT

public:
    SetUserStatusPermissionWatcher(qint64 targetUserId, const QList<UserStatus>& acceptedCurrentStatuses,
        const UserStatus& newStatus, qint64 requesterUserId, Engine* engine, QObject* parent);

    PermissionWatcher* clone(QObject* parent) const override;
    Permission determinePermission() const override;

private:
    const qint64 m_targetUserId;
    const QList<UserStatus> m_acceptedCurrentStatuses;
    const UserStatus m_newStatus;
};

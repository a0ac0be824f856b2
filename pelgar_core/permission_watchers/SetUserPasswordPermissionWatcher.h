#pragma once

#include "PermissionWatcher.h"

// Whether the requester may set the target user's password.
class SetUserPasswordPermissionWatcher : public PermissionWatcher {
    Q_OBJECT

public:
    SetUserPasswordPermissionWatcher(qint64 targetUserId, qint64 requesterUserId, Engine* engine, QObject* parent);

    PermissionWatcher* clone(QObject* parent) const override;
    Permission determinePermission() const override;

private:
    const qint64 m_targetUserId;
};

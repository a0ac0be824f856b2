#pragma once

#include "PermissionWatcher.h"

// Whether the requester may change the target user's profile fields or picture.
class UpdateUserProfilePermissionWatcher : public PermissionWatcher {
    Q_OBJECT

public:
    UpdateUserProfilePermissionWatcher(qint64 targetUserId, qint64 requesterUserId, Engine* engine, QObject* parent);

    PermissionWatcher* clone(QObject* parent) const override;
    Permission determinePermission() const override;

private:
    const qint64 m_targetUserId;
};

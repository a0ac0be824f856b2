#pragma once

#include "PermissionWatcher.h"

// Whether the requester may see the personal details of other users.
class CanSeeOtherUsersPropertiesPersonalDetailsPermissionWatcher : public PermissionWatcher {
    Q_OBJECT

public:
    CanSeeOtherUsersPropertiesPersonalDetailsPermissionWatcher(qint64 requesterUserId, Engine* engine, QObject* parent);

    PermissionWatcher* clone(QObject* parent) const override;
    Permission determinePermission() const override;
};

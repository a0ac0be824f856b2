#pragma once

#include "PermissionWatcher.h"

// Whether the requester may create a public room.
class CreatePublicRoomPermissionWatcher : public PermissionWatcher {
    Q_OBJECT

public:
    CreatePublicRoomPermissionWatcher(qint64 requesterUserId, Engine* engine, QObject* parent);

    PermissionWatcher* clone(QObject* parent) const override;
    Permission determinePermission() const override;
};

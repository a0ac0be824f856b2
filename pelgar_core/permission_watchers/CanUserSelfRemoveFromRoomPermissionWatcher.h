#pragma once

#include "PermissionWatcher.h"

// Whether the requester may leave the room by himself.
class CanUserSelfRemoveFromRoomPermissionWatcher : public PermissionWatcher {
    Q_OBJECT

public:
    CanUserSelfRemoveFromRoomPermissionWatcher(qint64 roomId, qint64 requesterUserId, Engine* engine, QObject* parent);

    PermissionWatcher* clone(QObject* parent) const override;
    Permission determinePermission() const override;

private:
    const qint64 m_roomId;
};

#pragma once

#include "PermissionWatcher.h"

// Whether the requester may delete the room or clear its history.
class DeleteRoomPermissionWatcher : public PermissionWatcher {
    Q_OBJECT

public:
    DeleteRoomPermissionWatcher(qint64 roomId, qint64 requesterUserId, Engine* engine, QObject* parent);

    PermissionWatcher* clone(QObject* parent) const override;
    Permission determinePermission() const override;

private:
    const qint64 m_roomId;
};

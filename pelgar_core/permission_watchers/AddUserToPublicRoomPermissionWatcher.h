#pragma once

#include "PermissionWatcher.h"

// Whether the requester may add the target user to a public room.
class AddUserToPublicRoomPermissionWatcher : public PermissionWatcher {
    Q_OBJECT

public:
    AddUserToPublicRoomPermissionWatcher(
        qint64 targetUserId, qint64 roomId, qint64 requesterUserId, Engine* engine, QObject* parent);

    PermissionWatcher* clone(QObject* parent) const override;
    Permission determinePermission() const override;

private:
    const qint64 m_targetUserId;
    const qint64 m_roomId;
};

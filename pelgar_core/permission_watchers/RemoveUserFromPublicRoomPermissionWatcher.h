#pragma once

#include "PermissionWatcher.h"

// Whether the requester may remove the target user (possibly himself) from a public room.
class RemoveUserFromPublicRoomPermissionWatcher : public PermissionWatcher {
    Q_OBJECT

public:
    RemoveUserFromPublicRoomPermissionWatcher(
        qint64 targetUserId, qint64 roomId, qint64 requesterUserId, Engine* engine, QObject* parent);

    PermissionWatcher* clone(QObject* parent) const override;
    Permission determinePermission() const override;

private:
    const qint64 m_targetUserId;
    const qint64 m_roomId;
};

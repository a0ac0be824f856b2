#pragma once

#include "CreatePublicRoomPermissionWatcher.h"

// Whether the requester may clone the public room: a member who may create public rooms.
class ClonePublicRoomPermissionWatcher : public CreatePublicRoomPermissionWatcher {
    Q_OBJECT

public:
    ClonePublicRoomPermissionWatcher(qint64 roomId, qint64 requesterUserId, Engine* engine, QObject* parent);

    PermissionWatcher* clone(QObject* parent) const override;
    Permission determinePermission() const override;

private:
    const qint64 m_roomId;
};

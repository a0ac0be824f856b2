#pragma once

#include "PermissionWatcher.h"

// Whether the requester may change a public room's name and settings: its moderators and
// administrators who are members.
class ModeratePublicRoomPermissionWatcher : public PermissionWatcher {
    Q_OBJECT

public:
    ModeratePublicRoomPermissionWatcher(qint64 roomId, qint64 requesterUserId, Engine* engine, QObject* parent);

    PermissionWatcher* clone(QObject* parent) const override;
    Permission determinePermission() const override;

private:
    const qint64 m_roomId;
};

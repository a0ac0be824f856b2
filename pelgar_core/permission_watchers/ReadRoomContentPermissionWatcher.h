#pragma once

#include "PermissionWatcher.h"

// Whether the requester may read the room's messages and attachments: members only.
class ReadRoomContentPermissionWatcher : public PermissionWatcher {
    Q_OBJECT

public:
    ReadRoomContentPermissionWatcher(qint64 roomId, qint64 requesterUserId, Engine* engine, QObject* parent);

    PermissionWatcher* clone(QObject* parent) const override;
    Permission determinePermission() const override;

private:
    const qint64 m_roomId;
};

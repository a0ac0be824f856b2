#pragma once

#include "PermissionWatcher.h"

// Whether the requester may share his screen in the room.
class ShareScreenPermissionWatcher : public PermissionWatcher {
    Q_OBJECT

public:
    ShareScreenPermissionWatcher(qint64 roomId, qint64 requesterUserId, Engine* engine, QObject* parent);

    PermissionWatcher* clone(QObject* parent) const override;
    Permission determinePermission() const override;

private:
    const qint64 m_roomId;
};

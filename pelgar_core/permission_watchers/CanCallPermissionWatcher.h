#pragma once

#include "PermissionWatcher.h"

// Whether the requester may start a call in the room; in a private room the other member
// must be able to listen and talk as well.
class CanCallPermissionWatcher : public PermissionWatcher {
    Q_OBJECT

public:
    CanCallPermissionWatcher(qint64 roomId, qint64 requesterUserId, Engine* engine, QObject* parent);

    PermissionWatcher* clone(QObject* parent) const override;
    Permission determinePermission() const override;

private:
    const qint64 m_roomId;
};

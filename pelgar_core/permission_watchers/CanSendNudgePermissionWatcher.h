#pragma once

#include "PermissionWatcher.h"

// Whether the requester may nudge the room's members.
class CanSendNudgePermissionWatcher : public PermissionWatcher {
    Q_OBJECT

public:
    CanSendNudgePermissionWatcher(qint64 roomId, qint64 requesterUserId, Engine* engine, QObject* parent);

    PermissionWatcher* clone(QObject* parent) const override;
    Permission determinePermission() const override;

private:
    const qint64 m_roomId;
};

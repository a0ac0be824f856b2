#pragma once

#include "PermissionWatcher.h"

// Whether the requester may create issues in the room.
class CreateIssuesPermissionWatcher : public PermissionWatcher {
    Q_OBJECT

public:
    CreateIssuesPermissionWatcher(qint64 roomId, qint64 requesterUserId, Engine* engine, QObject* parent);

    PermissionWatcher* clone(QObject* parent) const override;
    Permission determinePermission() const override;

private:
    const qint64 m_roomId;
};

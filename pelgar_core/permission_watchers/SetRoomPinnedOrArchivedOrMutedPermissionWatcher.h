#pragma once

#include "PermissionWatcher.h"

// Whether the requester may pin, archive or mute the room: flags of his own membership.
// Re-decides only when a membership of its room changes.
class SetRoomPinnedOrArchivedOrMutedPermissionWatcher : public PermissionWatcher {
    Q_OBJECT

public:
    SetRoomPinnedOrArchivedOrMutedPermissionWatcher(
        qint64 roomId, qint64 requesterUserId, Engine* engine, QObject* parent);

    PermissionWatcher* clone(QObject* parent) const override;
    Permission determinePermission() const override;
    void onEngineEvent(const EngineEvent& engineEvent) override;

private:
    const qint64 m_roomId;
};

#pragma once

#include "PermissionWatcher.h"

// Whether the requester may give or take the moderator role of a member of a public room.
class SetPublicRoomModeratorPermissionWatcher : public PermissionWatcher {
    Q_OBJECT

public:
    SetPublicRoomModeratorPermissionWatcher(
        qint64 roomId, qint64 targetUserId, bool isModerator, qint64 requesterUserId, Engine* engine, QObject* parent);

    PermissionWatcher* clone(QObject* parent) const override;
    Permission determinePermission() const override;

private:
    const qint64 m_roomId;
    const qint64 m_targetUserId;
    const bool m_isModerator;
};

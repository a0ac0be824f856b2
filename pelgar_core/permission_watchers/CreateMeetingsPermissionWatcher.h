#pragma once

#include "PermissionWatcher.h"

// Whether the requester may create meetings in the room (never in a discussion).
class CreateMeetingsPermissionWatcher : public PermissionWatcher {
    Q_OBJECT

public:
    CreateMeetingsPermissionWatcher(
        qint64 roomId, bool isInDiscussion, qint64 requesterUserId, Engine* engine, QObject* parent);

    PermissionWatcher* clone(QObject* parent) const override;
    Permission determinePermission() const override;

private:
    const qint64 m_roomId;
    const bool m_isInDiscussion;
};

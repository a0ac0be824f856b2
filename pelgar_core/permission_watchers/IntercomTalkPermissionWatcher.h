#pragma once

#include "PermissionWatcher.h"

// Whether the requester may talk on the room's intercom.
class IntercomTalkPermissionWatcher : public PermissionWatcher {
    Q_OBJECT

public:
    IntercomTalkPermissionWatcher(qint64 roomId, qint64 requesterUserId, Engine* engine, QObject* parent);

    PermissionWatcher* clone(QObject* parent) const override;
    Permission determinePermission() const override;

private:
    const qint64 m_roomId;
};

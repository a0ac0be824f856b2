#pragma once

#include "PermissionWatcher.h"

// Whether the requester may open a private room with the other user (-1: with anybody).
class CreatePrivateRoomPermissionWatcher : public PermissionWatcher {
    Q_OBJECT

public:
    CreatePrivateRoomPermissionWatcher(qint64 otherUserId, qint64 requesterUserId, Engine* engine, QObject* parent);

    PermissionWatcher* clone(QObject* parent) const override;
    Permission determinePermission() const override;

private:
    const qint64 m_otherUserId;
};

#pragma once

#include "PermissionWatcher.h"

#include <QList>

// Whether the requester may add the target user to each of the rooms; the first refusal
// answers.
class AddUserToPublicRoomsPermissionWatcher : public PermissionWatcher {
    Q_OBJECT

public:
    AddUserToPublicRoomsPermissionWatcher(
        qint64 targetUserId, const QList<qint64>& roomIds, qint64 requesterUserId, Engine* engine, QObject* parent);

    PermissionWatcher* clone(QObject* parent) const override;
    Permission determinePermission() const override;

private:
    const qint64 m_targetUserId;
    const QList<qint64> m_roomIds;
};

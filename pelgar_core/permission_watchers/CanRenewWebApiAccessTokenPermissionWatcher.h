#pragma once

#include "PermissionWatcher.h"

// Whether the requester may renew the target user's web API access token.
class CanRenewWebApiAccessTokenPermissionWatcher : public PermissionWatcher {
    Q_OBJECT

public:
    CanRenewWebApiAccessTokenPermissionWatcher(
        qint64 targetUserId, qint64 requesterUserId, Engine* engine, QObject* parent);

    PermissionWatcher* clone(QObject* parent) const override;
    Permission determinePermission() const override;

private:
    const qint64 m_targetUserId;
};

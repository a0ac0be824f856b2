#pragma once

#include "PermissionWatcher.h"

// Whether the requester may search users: only who may start some conversation.
class SearchUserPermissionWatcher : public PermissionWatcher {
    Q_OBJECT

public:
    SearchUserPermissionWatcher(qint64 requesterUserId, Engine* engine, QObject* parent);

    PermissionWatcher* clone(QObject* parent) const override;
    Permission determinePermission() const override;
};

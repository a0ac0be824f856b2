/*
 * Declares a watcher that adds no state of its own: the requester alone settles the answer.
 */
#pragma once

#include "PermissionWatcher.h"

// Granted to active administrators only.
class AdminActionPermissionWatcher : public PermissionWatcher {
    Q_OBJECT

public:
    AdminActionPermissionWatcher(qint64 requesterUserId, Engine* engine, QObject* parent);

    PermissionWatcher* clone(QObject* parent) const override;
    Permission determinePermission() const override;
};

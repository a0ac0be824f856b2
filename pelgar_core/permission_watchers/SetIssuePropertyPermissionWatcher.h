#pragma once

#include "PermissionWatcher.h"

// Whether the requester may change an issue's assignees, priority, type or status.
class SetIssuePropertyPermissionWatcher : public PermissionWatcher {
    Q_OBJECT

public:
    SetIssuePropertyPermissionWatcher(qint64 textMessageId, qint64 requesterUserId, Engine* engine, QObject* parent);

    PermissionWatcher* clone(QObject* parent) const override;
    Permission determinePermission() const override;

private:
    const qint64 m_textMessageId;
};

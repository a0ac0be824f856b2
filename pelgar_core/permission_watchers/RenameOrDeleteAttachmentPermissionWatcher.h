#pragma once

#include "PermissionWatcher.h"

// Whether the requester may rename or delete the attachment.
class RenameOrDeleteAttachmentPermissionWatcher : public PermissionWatcher {
    Q_OBJECT

public:
    RenameOrDeleteAttachmentPermissionWatcher(
        qint64 attachmentId, qint64 requesterUserId, Engine* engine, QObject* parent);

    PermissionWatcher* clone(QObject* parent) const override;
    Permission determinePermission() const override;

private:
    const qint64 m_attachmentId;
};

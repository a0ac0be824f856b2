#pragma once

#include "PermissionWatcher.h"

// Whether the requester may upload into the attachment: append, set its state or checksum.
class UploadAttachmentPermissionWatcher : public PermissionWatcher {
    Q_OBJECT

public:
    UploadAttachmentPermissionWatcher(qint64 attachmentId, qint64 requesterUserId, Engine* engine, QObject* parent);

    PermissionWatcher* clone(QObject* parent) const override;
    Permission determinePermission() const override;

private:
    const qint64 m_attachmentId;
};

#pragma once

#include "PermissionWatcher.h"

#include <QList>

// Whether the requester may download each of the attachments: a member of each one's room.
class DownloadAttachmentPermissionWatcher : public PermissionWatcher {
    Q_OBJECT

public:
    DownloadAttachmentPermissionWatcher(
        const QList<qint64>& attachmentIds, qint64 requesterUserId, Engine* engine, QObject* parent);
    DownloadAttachmentPermissionWatcher(qint64 attachmentId, qint64 requesterUserId, Engine* engine, QObject* parent);

    PermissionWatcher* clone(QObject* parent) const override;
    Permission determinePermission() const override;

private:
    const QList<qint64> m_attachmentIds;
};

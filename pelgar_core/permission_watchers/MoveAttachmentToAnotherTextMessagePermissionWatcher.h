#pragma once

#include "PermissionWatcher.h"

// Whether the requester may move the attachment into the target text message.
class MoveAttachmentToAnotherTextMessagePermissionWatcher : public PermissionWatcher {
    Q_OBJECT

public:
    MoveAttachmentToAnotherTextMessagePermissionWatcher(
        qint64 attachmentId, qint64 textMessageId, qint64 requesterUserId, Engine* engine, QObject* parent);

    PermissionWatcher* clone(QObject* parent) const override;
    Permission determinePermission() const override;

private:
    const qint64 m_attachmentId;
    const qint64 m_textMessageId;
};

#pragma once

#include "PermissionWatcher.h"

// Whether the requester may attach a file to the existing text message.
class CreateAttachmentForExistingTextMessagePermissionWatcher : public PermissionWatcher {
    Q_OBJECT

public:
    CreateAttachmentForExistingTextMessagePermissionWatcher(
        qint64 textMessageId, qint64 requesterUserId, Engine* engine, QObject* parent);

    PermissionWatcher* clone(QObject* parent) const override;
    Permission determinePermission() const override;

private:
    const qint64 m_textMessageId;
};

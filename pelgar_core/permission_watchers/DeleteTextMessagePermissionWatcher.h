/*
 * Declares the watcher for deleting one text message; it keeps just the message's id, so each
 * decision sees the message's current data.
 */
#pragma once

#include "PermissionWatcher.h"

// Whether the requester may delete the text message.
class DeleteTextMessagePermissionWatcher : public PermissionWatcher {
    Q_OBJECT

public:
    DeleteTextMessagePermissionWatcher(qint64 textMessageId, qint64 requesterUserId, Engine* engine, QObject* parent);

    PermissionWatcher* clone(QObject* parent) const override;
    Permission determinePermission() const override;

private:
    const qint64 m_textMessageId;
};

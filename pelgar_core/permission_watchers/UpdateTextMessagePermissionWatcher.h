#pragma once

#include "PermissionWatcher.h"
#include "TextMessageType.h"

// Whether the requester may change the text message; with a new type, also whether he may
// turn it into a message of that type.
class UpdateTextMessagePermissionWatcher : public PermissionWatcher {
    Q_OBJECT

public:
    UpdateTextMessagePermissionWatcher(qint64 textMessageId, qint64 requesterUserId, Engine* engine, QObject* parent);
    UpdateTextMessagePermissionWatcher(qint64 textMessageId, const TextMessageType& newTextMessageType,
        qint64 requesterUserId, Engine* engine, QObject* parent);

    PermissionWatcher* clone(QObject* parent) const override;
    Permission determinePermission() const override;

private:
    UpdateTextMessagePermissionWatcher(qint64 textMessageId, bool hasNewTextMessageType,
        const TextMessageType& newTextMessageType, qint64 requesterUserId, Engine* engine, QObject* parent);

    const qint64 m_textMessageId;
    const bool m_hasNewTextMessageType;
    const TextMessageType m_newTextMessageType;
};

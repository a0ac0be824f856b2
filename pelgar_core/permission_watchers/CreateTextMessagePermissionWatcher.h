#pragma once

#include "PermissionWatcher.h"
#include "TextMessageType.h"

// Whether the requester may write a message of the type into the room's main thread or a
// discussion; also whether he may be seen typing there.
class CreateTextMessagePermissionWatcher : public PermissionWatcher {
    Q_OBJECT

public:
    CreateTextMessagePermissionWatcher(
        qint64 roomId, bool isInDiscussion, qint64 requesterUserId, Engine* engine, QObject* parent);
    CreateTextMessagePermissionWatcher(qint64 roomId, bool isInDiscussion, const TextMessageType& textMessageType,
        qint64 requesterUserId, Engine* engine, QObject* parent);

    PermissionWatcher* clone(QObject* parent) const override;
    Permission determinePermission() const override;

private:
    const qint64 m_roomId;
    const bool m_isInDiscussion;
    const TextMessageType m_textMessageType;
};

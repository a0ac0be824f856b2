#pragma once

#include "EngineEvent.h"

#include <QList>

// A room whose chat history was cleared, with the attachments the clearing removed.
class ChatHistoryClearedEngineEvent : public EngineEvent {
public:
    ChatHistoryClearedEngineEvent(
        qint64 roomId, const QList<qint64>& deletedAttachmentIds, const QList<qint64>& usersToNotify);

    qint64 roomId() const { return m_roomId; }
    const QList<qint64>& deletedAttachmentIds() const { return m_deletedAttachmentIds; }
    const QList<qint64>& usersToNotify() const { return m_usersToNotify; }

    QString toString() const override;

private:
    qint64 m_roomId;
    QList<qint64> m_deletedAttachmentIds;
    QList<qint64> m_usersToNotify;
};

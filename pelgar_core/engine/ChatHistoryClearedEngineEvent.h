#pragma once

#include "EngineEvent.h"
#include "TextMessage.h"

#include <QList>

// A step of a room's chat history clearing: the messages it deleted, as they were stored and
// in the order they went (replies before their top-level message), and their attachments.
class ChatHistoryClearedEngineEvent : public EngineEvent {
public:
    ChatHistoryClearedEngineEvent(qint64 roomId, const QList<qint64>& deletedAttachmentIds,
        const QList<qint64>& usersToNotify, const QList<TextMessage>& deletedTextMessages = {});

    qint64 roomId() const { return m_roomId; }
    const QList<qint64>& deletedAttachmentIds() const { return m_deletedAttachmentIds; }
    const QList<qint64>& usersToNotify() const { return m_usersToNotify; }
    const QList<TextMessage>& deletedTextMessages() const { return m_deletedTextMessages; }

    QString toString() const override;

private:
    qint64 m_roomId;
    QList<qint64> m_deletedAttachmentIds;
    QList<qint64> m_usersToNotify;
    QList<TextMessage> m_deletedTextMessages;
};

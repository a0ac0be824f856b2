#pragma once

#include "EngineEvent.h"
#include "TextMessage.h"

#include <QList>

// A step of a room's chat history clearing: the messages it deleted, as they were stored and
// in the order they went (replies before their top-level message), and their attachments. A
// step of a room's deletion is one too: the room goes after it, and its members hear of that
// alone, not of each message before it.
class ChatHistoryClearedEngineEvent : public EngineEvent {
public:
    ChatHistoryClearedEngineEvent(qint64 roomId, const QList<qint64>& deletedAttachmentIds,
        const QList<qint64>& usersToNotify, const QList<TextMessage>& deletedTextMessages = {},
        bool isRoomGoing = false);

    qint64 roomId() const { return m_roomId; }
    const QList<qint64>& deletedAttachmentIds() const { return m_deletedAttachmentIds; }
    const QList<qint64>& usersToNotify() const { return m_usersToNotify; }
    const QList<TextMessage>& deletedTextMessages() const { return m_deletedTextMessages; }
    bool isRoomGoing() const { return m_isRoomGoing; }

    QString toString() const override;

private:
    qint64 m_roomId;
    QList<qint64> m_deletedAttachmentIds;
    QList<qint64> m_usersToNotify;
    QList<TextMessage> m_deletedTextMessages;
    bool m_isRoomGoing;
};

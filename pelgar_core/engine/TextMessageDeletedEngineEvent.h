#pragma once

#include "EngineEvent.h"
#include "TextMessage.h"

#include <QList>

// Deleted text messages as they were stored, in the order they went: a message never before
// those below it in its discussion. One message, or a step of a discussion's deletion.
class TextMessageDeletedEngineEvent : public EngineEvent {
public:
    explicit TextMessageDeletedEngineEvent(const TextMessage& textMessage);
    // A step of the deletion of the message of that id with its discussion (0: of each message
    // on its own); the message itself goes in the last step.
    explicit TextMessageDeletedEngineEvent(const QList<TextMessage>& textMessages, qint64 discussionTextMessageId = 0);

    const QList<TextMessage>& textMessages() const { return m_textMessages; }
    qint64 discussionTextMessageId() const { return m_discussionTextMessageId; }

private:
    QList<TextMessage> m_textMessages;
    qint64 m_discussionTextMessageId;
};

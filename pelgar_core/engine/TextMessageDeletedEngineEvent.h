#pragma once

#include "EngineEvent.h"
#include "TextMessage.h"

#include <QList>

// Deleted text messages as they were stored, in the order they went: a message never before
// those below it in its discussion. One message, or a step of a discussion's deletion.
class TextMessageDeletedEngineEvent : public EngineEvent {
public:
    explicit TextMessageDeletedEngineEvent(const TextMessage& textMessage);
    explicit TextMessageDeletedEngineEvent(const QList<TextMessage>& textMessages);

    const QList<TextMessage>& textMessages() const { return m_textMessages; }

private:
    QList<TextMessage> m_textMessages;
};

#pragma once

#include "EngineEvent.h"
#include "TextMessage.h"

// A deleted text message as it was stored.
class TextMessageDeletedEngineEvent : public EngineEvent {
public:
    explicit TextMessageDeletedEngineEvent(const TextMessage& textMessage);

    const TextMessage& textMessage() const { return m_textMessage; }

private:
    TextMessage m_textMessage;
};

#pragma once

#include "EngineEvent.h"
#include "TextMessageSet.h"

// Text messages as written, with the same messages as stored before.
class TextMessagesUpdatedEngineEvent : public EngineEvent {
public:
    TextMessagesUpdatedEngineEvent(const TextMessageSet& textMessages, const TextMessageSet& oldTextMessages);

    const TextMessageSet& textMessages() const { return m_textMessages; }
    const TextMessageSet& oldTextMessages() const { return m_oldTextMessages; }

    QString toString() const override;

private:
    TextMessageSet m_textMessages;
    TextMessageSet m_oldTextMessages;
};

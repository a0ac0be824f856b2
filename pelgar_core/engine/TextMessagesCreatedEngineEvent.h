#pragma once

#include "EngineEvent.h"
#include "TextMessageSet.h"

// Inserted text messages: one newly written message, or the inserts of a bulk write.
class TextMessagesCreatedEngineEvent : public EngineEvent {
public:
    TextMessagesCreatedEngineEvent(const TextMessageSet& textMessages, bool isNewlyCreated);

    const TextMessageSet& textMessages() const { return m_textMessages; }
    bool isNewlyCreated() const { return m_isNewlyCreated; }

    QString toString() const override;

private:
    TextMessageSet m_textMessages;
    bool m_isNewlyCreated;
};

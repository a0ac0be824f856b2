#pragma once

#include "EngineEvent.h"
#include "TextMessageSet.h"

// Text messages as written, with the same messages as stored before.
class TextMessagesUpdatedEngineEvent : public EngineEvent {
public:
    // The most messages of one change that web clients are told of one by one; of a larger
    // change (the read marks of a long history) they are told the rooms concerned. Native
    // clients have a bound of their own per room and window, in the server's fan-out.
    static constexpr qsizetype kMaxTextMessagesToldOneByOne = 64;

    TextMessagesUpdatedEngineEvent(const TextMessageSet& textMessages, const TextMessageSet& oldTextMessages);

    const TextMessageSet& textMessages() const { return m_textMessages; }
    const TextMessageSet& oldTextMessages() const { return m_oldTextMessages; }

    QString toString() const override;

private:
    TextMessageSet m_textMessages;
    TextMessageSet m_oldTextMessages;
};

/*
 * Tags the event as TextMessagesCreated and holds its own copy of the message set, so the set can
 * still be read or printed after the caller's is gone.
 */
#include "TextMessagesCreatedEngineEvent.h"

#include "StringUtil.h"
#include "ToStringBuilder.h"

TextMessagesCreatedEngineEvent::TextMessagesCreatedEngineEvent(const TextMessageSet& textMessages, bool isNewlyCreated)
    : EngineEvent(EngineEventType::TextMessagesCreated)
    , m_textMessages(textMessages)
    , m_isNewlyCreated(isNewlyCreated)
{
}

QString TextMessagesCreatedEngineEvent::toString() const
{
    return ToStringBuilder(REDUV_SHORT_CLASS_NAME(TextMessagesCreatedEngineEvent))
        .add(QStringLiteral("m_textMessages.toString()"), m_textMessages.toString())
        .add(QStringLiteral("m_isNewlyCreated"), m_isNewlyCreated)
        .toString();
}

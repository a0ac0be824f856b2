/*
 * Pairs messages as written with their earlier stored state, both held by value, under the type
 * TextMessagesUpdated. The sets are stored as given, so passing matching ones in the right order
 * is up to the caller.
 */
#include "TextMessagesUpdatedEngineEvent.h"

#include "StringUtil.h"
#include "ToStringBuilder.h"

TextMessagesUpdatedEngineEvent::TextMessagesUpdatedEngineEvent(
    const TextMessageSet& textMessages, const TextMessageSet& oldTextMessages)
    : EngineEvent(EngineEventType::TextMessagesUpdated)
    , m_textMessages(textMessages)
    , m_oldTextMessages(oldTextMessages)
{
}

QString TextMessagesUpdatedEngineEvent::toString() const
{
    return ToStringBuilder(REDUV_SHORT_CLASS_NAME(TextMessagesUpdatedEngineEvent))
        .add(QStringLiteral("m_textMessages.toString()"), m_textMessages.toString())
        .add(QStringLiteral("m_oldTextMessages.toString()"), m_oldTextMessages.toString())
        .toString();
}

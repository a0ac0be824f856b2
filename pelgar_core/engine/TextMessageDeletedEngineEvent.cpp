/*
 * Builds the event from one message or a list; the single form delegates with a list of one and
 * discussion id 0, the default.
 */
#include "TextMessageDeletedEngineEvent.h"

TextMessageDeletedEngineEvent::TextMessageDeletedEngineEvent(const TextMessage& textMessage)
    : TextMessageDeletedEngineEvent(QList<TextMessage> { textMessage })
{
}

TextMessageDeletedEngineEvent::TextMessageDeletedEngineEvent(
    const QList<TextMessage>& textMessages, qint64 discussionTextMessageId)
    : EngineEvent(EngineEventType::TextMessageDeleted)
    , m_textMessages(textMessages)
    , m_discussionTextMessageId(discussionTextMessageId)
{
}

#include "TextMessageDeletedEngineEvent.h"

TextMessageDeletedEngineEvent::TextMessageDeletedEngineEvent(const TextMessage& textMessage)
    : TextMessageDeletedEngineEvent(QList<TextMessage> { textMessage })
{
}

TextMessageDeletedEngineEvent::TextMessageDeletedEngineEvent(const QList<TextMessage>& textMessages)
    : EngineEvent(EngineEventType::TextMessageDeleted)
    , m_textMessages(textMessages)
{
}

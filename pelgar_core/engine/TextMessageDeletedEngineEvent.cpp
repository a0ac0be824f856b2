#include "TextMessageDeletedEngineEvent.h"

TextMessageDeletedEngineEvent::TextMessageDeletedEngineEvent(const TextMessage& textMessage)
    : EngineEvent(EngineEventType::TextMessageDeleted)
    , m_textMessage(textMessage)
{
}

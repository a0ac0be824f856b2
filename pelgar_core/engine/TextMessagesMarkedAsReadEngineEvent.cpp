/*
 * Tags the event TextMessagesMarkedAsRead and carries the reader's id alone, without the messages.
 */
#include "TextMessagesMarkedAsReadEngineEvent.h"

TextMessagesMarkedAsReadEngineEvent::TextMessagesMarkedAsReadEngineEvent(qint64 readerUserId)
    : EngineEvent(EngineEventType::TextMessagesMarkedAsRead)
    , m_readerUserId(readerUserId)
{
}

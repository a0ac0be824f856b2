/*
 * Maps an event that tells of a deleted text message to one message item, the message's id.
 */
#include "TextMessageDeletedEvent.h"

#include "MessageFields.h"

namespace client_server_protocol {

TextMessageDeletedEvent::TextMessageDeletedEvent()
    : NetworkMessage(kType, true)
{
}

TextMessageDeletedEvent::TextMessageDeletedEvent(qint64 textMessageId)
    : NetworkMessage(kType, false)
    , m_textMessageId(textMessageId)
{
}

const MessageFields<TextMessageDeletedEvent>& TextMessageDeletedEvent::fields()
{
    using R = TextMessageDeletedEvent;
    // Only the id is sent, so a receiver has to find the message by it in its own data.
    static const MessageFields<R> fields({
        { &R::m_textMessageId, arg_item::Int64, "m_textMessageId" },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(TextMessageDeletedEvent)

} // namespace client_server_protocol

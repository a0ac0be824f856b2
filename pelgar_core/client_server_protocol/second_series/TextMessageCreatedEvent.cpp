/*
 * Maps an event that carries a complete text message to message items, leaving the message's own
 * encoding to TextMessageSerializer.
 */
#include "TextMessageCreatedEvent.h"

#include "CodecItems.h"
#include "MessageFields.h"
#include "MessageItems.h"
#include "TextMessageSerializer.h"

namespace client_server_protocol {

TextMessageCreatedEvent::TextMessageCreatedEvent()
    : NetworkMessage(kType, true)
{
}

TextMessageCreatedEvent::TextMessageCreatedEvent(const TextMessage& textMessage)
    : NetworkMessage(kType, false)
    , m_textMessage(textMessage)
{
}

const MessageFields<TextMessageCreatedEvent>& TextMessageCreatedEvent::fields()
{
    using R = TextMessageCreatedEvent;
    using client_server_protocol_impl::CodecItem;
    using client_server_protocol_impl::FollowedByEmptyByteArray;
    // CodecItem ties the serializer to the field, and the wrapper around it accounts for the empty
    // ByteArray that ends the body. Dropping the wrapper would change the layout of the event.
    static const MessageFields<R> fields({
        { &R::m_textMessage, FollowedByEmptyByteArray<CodecItem<TextMessageSerializer, TextMessage>> {},
            "m_textMessage" },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(TextMessageCreatedEvent)

} // namespace client_server_protocol

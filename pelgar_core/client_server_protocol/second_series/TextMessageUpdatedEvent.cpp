/*
 * Wraps one text message in an event. The single table entry encodes it with TextMessageSerializer
 * and adds the trailing empty array.
 */
#include "TextMessageUpdatedEvent.h"

#include "CodecItems.h"
#include "MessageFields.h"
#include "MessageItems.h"
#include "TextMessageSerializer.h"

namespace client_server_protocol {

// Passes true to the base where the constructor below passes false, so an event without a message
// is told apart from a filled one.
TextMessageUpdatedEvent::TextMessageUpdatedEvent()
    : NetworkMessage(kType, true)
{
}

TextMessageUpdatedEvent::TextMessageUpdatedEvent(const TextMessage& textMessage)
    : NetworkMessage(kType, false)
    , m_textMessage(textMessage)
{
}

const MessageFields<TextMessageUpdatedEvent>& TextMessageUpdatedEvent::fields()
{
    using R = TextMessageUpdatedEvent;
    using client_server_protocol_impl::CodecItem;
    using client_server_protocol_impl::FollowedByEmptyByteArray;
    static const MessageFields<R> fields({
        { &R::m_textMessage, FollowedByEmptyByteArray<CodecItem<TextMessageSerializer, TextMessage>> {},
            "m_textMessage" },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(TextMessageUpdatedEvent)

} // namespace client_server_protocol

#pragma once

#include "NetworkMessage.h"
#include "TextMessage.h"

namespace client_server_protocol {

// A text message that was created. Its body ends in an empty ByteArray that readers skip.
class TextMessageCreatedEvent : public NetworkMessage {
    PELGAR_NETWORK_MESSAGE(TextMessageCreatedEvent)

    TextMessageCreatedEvent();
    explicit TextMessageCreatedEvent(const TextMessage& textMessage);

    const TextMessage& textMessage() const { return m_textMessage; }

private:
    TextMessage m_textMessage;
};

} // namespace client_server_protocol

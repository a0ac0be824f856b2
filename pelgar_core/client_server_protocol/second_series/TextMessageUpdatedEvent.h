#pragma once

#include "NetworkMessage.h"
#include "TextMessage.h"

namespace client_server_protocol {

// A text message as it is after a change. Its body ends in an empty ByteArray that readers skip.
class TextMessageUpdatedEvent : public NetworkMessage {
    PELGAR_NETWORK_MESSAGE(TextMessageUpdatedEvent)

    TextMessageUpdatedEvent();
    explicit TextMessageUpdatedEvent(const TextMessage& textMessage);

    const TextMessage& textMessage() const { return m_textMessage; }

private:
    TextMessage m_textMessage;
};

} // namespace client_server_protocol

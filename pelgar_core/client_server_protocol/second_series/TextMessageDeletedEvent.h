#pragma once

#include "NetworkMessage.h"

namespace client_server_protocol {

// The id of a text message that was deleted.
class TextMessageDeletedEvent : public NetworkMessage {
    PELGAR_NETWORK_MESSAGE(TextMessageDeletedEvent)

    TextMessageDeletedEvent();
    explicit TextMessageDeletedEvent(qint64 textMessageId);

    qint64 textMessageId() const { return m_textMessageId; }

private:
    qint64 m_textMessageId = 0;
};

} // namespace client_server_protocol

#pragma once

#include "NetworkMessage.h"

namespace client_server_protocol {

// A client tells the room that its user is typing (and in which message, if editing one);
// relayed unchanged to the room.
class TypingStateBroadcast : public NetworkMessage {
    PELGAR_NETWORK_MESSAGE(TypingStateBroadcast)

    TypingStateBroadcast();
    TypingStateBroadcast(qint64 userId, qint64 roomId, bool isTyping, qint64 editingTextMessageId);

    qint64 userId() const { return m_userId; }
    qint64 roomId() const { return m_roomId; }
    bool isTyping() const { return m_isTyping; }
    // -1: no message is being edited.
    qint64 editingTextMessageId() const { return m_editingTextMessageId; }

private:
    qint64 m_userId = 0;
    qint64 m_roomId = 0;
    bool m_isTyping = false;
    qint64 m_editingTextMessageId = -1;
};

} // namespace client_server_protocol

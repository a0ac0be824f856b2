#pragma once

#include "NetworkMessage.h"

namespace client_server_protocol {

// An invitation into a room; never sent by the server.
class InviteReceivedEvent : public NetworkMessage {
    PELGAR_NETWORK_MESSAGE(InviteReceivedEvent)

    InviteReceivedEvent();

    qint64 roomId() const { return m_roomId; }
    qint64 senderUserId() const { return m_senderUserId; }

private:
    qint64 m_roomId = 0;
    qint64 m_senderUserId = 0;
};

} // namespace client_server_protocol

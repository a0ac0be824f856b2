#pragma once

#include "NetworkMessage.h"

namespace client_server_protocol {

// An invitation that the recipient accepted; never sent by the server.
class InviteAcceptedEvent : public NetworkMessage {
    PELGAR_NETWORK_MESSAGE(InviteAcceptedEvent)

    InviteAcceptedEvent();

    qint64 roomId() const { return m_roomId; }
    qint64 recipientUserId() const { return m_recipientUserId; }

private:
    qint64 m_roomId = 0;
    qint64 m_recipientUserId = 0;
};

} // namespace client_server_protocol

#pragma once

#include "NetworkMessage.h"

namespace client_server_protocol {

// A nudge that a user sent in a room.
class NudgeEvent : public NetworkMessage {
    PELGAR_NETWORK_MESSAGE(NudgeEvent)

    NudgeEvent();
    NudgeEvent(qint64 roomId, qint64 senderUserId);

    qint64 roomId() const { return m_roomId; }
    qint64 senderUserId() const { return m_senderUserId; }

private:
    qint64 m_roomId = 0;
    qint64 m_senderUserId = 0;
};

} // namespace client_server_protocol

#pragma once

#include "NetworkMessage.h"

namespace client_server_protocol {

// Asks the screen publisher for a key frame of its stream in a room.
class KeyFrameForScreenSharingRequiredEvent : public NetworkMessage {
    PELGAR_NETWORK_MESSAGE(KeyFrameForScreenSharingRequiredEvent)

    KeyFrameForScreenSharingRequiredEvent();
    KeyFrameForScreenSharingRequiredEvent(qint64 roomId);

    qint64 roomId() const { return m_roomId; }

private:
    qint64 m_roomId = 0;
};

} // namespace client_server_protocol

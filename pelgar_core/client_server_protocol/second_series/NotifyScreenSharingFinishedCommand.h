#pragma once

#include "NetworkMessage.h"

namespace client_server_protocol {

// The sender stopped sharing its screen in a room.
class NotifyScreenSharingFinishedCommand : public NetworkMessage {
    PELGAR_NETWORK_MESSAGE(NotifyScreenSharingFinishedCommand)

    NotifyScreenSharingFinishedCommand();

    qint64 roomId() const { return m_roomId; }

private:
    qint64 m_roomId = 0;
};

} // namespace client_server_protocol

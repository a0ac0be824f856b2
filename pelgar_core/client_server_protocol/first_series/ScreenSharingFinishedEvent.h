#pragma once

#include "NetworkMessage.h"

namespace client_server_protocol {

// Tells a room's members that a user stopped sharing the screen there.
class ScreenSharingFinishedEvent : public NetworkMessage {
    PELGAR_NETWORK_MESSAGE(ScreenSharingFinishedEvent)

    ScreenSharingFinishedEvent();
    ScreenSharingFinishedEvent(qint64 roomId, qint64 screenPublisherUserId);

    qint64 roomId() const { return m_roomId; }
    qint64 screenPublisherUserId() const { return m_screenPublisherUserId; }

private:
    qint64 m_roomId = 0;
    qint64 m_screenPublisherUserId = 0;
};

} // namespace client_server_protocol

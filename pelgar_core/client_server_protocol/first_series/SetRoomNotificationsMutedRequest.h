#pragma once

#include "Request.h"

namespace client_server_protocol {

// Mutes a room's notifications, or unmutes them, for the sender alone.
// Older clients send no flag; a list of any length but three clears it.
class SetRoomNotificationsMutedRequest : public Request {
    PELGAR_NETWORK_MESSAGE(SetRoomNotificationsMutedRequest)

    SetRoomNotificationsMutedRequest();
    SetRoomNotificationsMutedRequest(qint32 requestId, qint64 roomId, bool isRoomNotificationsMuted);

    qint64 roomId() const { return m_roomId; }
    bool isRoomNotificationsMuted() const { return m_isRoomNotificationsMuted; }

private:
    qint64 m_roomId = 0;
    bool m_isRoomNotificationsMuted = false;
};

} // namespace client_server_protocol

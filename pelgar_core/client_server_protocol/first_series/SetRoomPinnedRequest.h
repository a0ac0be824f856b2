#pragma once

#include "Request.h"

namespace client_server_protocol {

// Pins a room, or unpins it, for the sender alone.
// Older clients send no flag; a list of any length but three clears it.
class SetRoomPinnedRequest : public Request {
    PELGAR_NETWORK_MESSAGE(SetRoomPinnedRequest)

    SetRoomPinnedRequest();
    SetRoomPinnedRequest(qint32 requestId, qint64 roomId, bool isRoomPinned);

    qint64 roomId() const { return m_roomId; }
    bool isRoomPinned() const { return m_isRoomPinned; }

private:
    qint64 m_roomId = 0;
    bool m_isRoomPinned = false;
};

} // namespace client_server_protocol

#pragma once

#include "Request.h"

namespace client_server_protocol {

// Whether members may leave a room by themselves. A setting of the room for all its members.
class SetCanUsersSelfRemoveFromRoomRequest : public Request {
    PELGAR_NETWORK_MESSAGE(SetCanUsersSelfRemoveFromRoomRequest)

    SetCanUsersSelfRemoveFromRoomRequest();
    SetCanUsersSelfRemoveFromRoomRequest(qint32 requestId, qint64 roomId, bool canUsersSelfRemoveFromRoom);

    qint64 roomId() const { return m_roomId; }
    bool canUsersSelfRemoveFromRoom() const { return m_canUsersSelfRemoveFromRoom; }

private:
    qint64 m_roomId = 0;
    bool m_canUsersSelfRemoveFromRoom = false;
};

} // namespace client_server_protocol

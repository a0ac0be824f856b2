#pragma once

#include "Request.h"

namespace client_server_protocol {

// Whether users may make themselves members of a room. A setting of the room for all its members.
class SetCanUsersSelfAddToRoomRequest : public Request {
    PELGAR_NETWORK_MESSAGE(SetCanUsersSelfAddToRoomRequest)

    SetCanUsersSelfAddToRoomRequest();
    SetCanUsersSelfAddToRoomRequest(qint32 requestId, qint64 roomId, bool canUsersSelfAddToRoom);

    qint64 roomId() const { return m_roomId; }
    bool canUsersSelfAddToRoom() const { return m_canUsersSelfAddToRoom; }

private:
    qint64 m_roomId = 0;
    bool m_canUsersSelfAddToRoom = false;
};

} // namespace client_server_protocol

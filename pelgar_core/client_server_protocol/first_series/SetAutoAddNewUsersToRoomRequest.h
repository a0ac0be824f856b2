#pragma once

#include "Request.h"

namespace client_server_protocol {

// Whether new users become members of a room automatically. A setting of the room for all its members.
class SetAutoAddNewUsersToRoomRequest : public Request {
    PELGAR_NETWORK_MESSAGE(SetAutoAddNewUsersToRoomRequest)

    SetAutoAddNewUsersToRoomRequest();
    SetAutoAddNewUsersToRoomRequest(qint32 requestId, qint64 roomId, bool autoAddNewUsersToRoom);

    qint64 roomId() const { return m_roomId; }
    bool autoAddNewUsersToRoom() const { return m_autoAddNewUsersToRoom; }

private:
    qint64 m_roomId = 0;
    bool m_autoAddNewUsersToRoom = false;
};

} // namespace client_server_protocol

#pragma once

#include "FlatSet.h"
#include "Request.h"

namespace client_server_protocol {

// Asks for rooms, with their memberships, by id.
class RoomsByRoomIdsRequest : public Request {
    PELGAR_NETWORK_MESSAGE(RoomsByRoomIdsRequest)

    RoomsByRoomIdsRequest();
    RoomsByRoomIdsRequest(qint32 requestId, const FlatSet<qint64>& roomIds);

    const FlatSet<qint64>& roomIds() const { return m_roomIds; }

private:
    FlatSet<qint64> m_roomIds;
};

} // namespace client_server_protocol

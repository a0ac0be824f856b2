#pragma once

#include "Response.h"
#include "RoomSet.h"
#include "UserToRoomRelationSet.h"

namespace client_server_protocol {

// Rooms asked for by id, with the relations of their members. Travels without its error
// item.
class RoomsByRoomIdsResponse : public Response {
    PELGAR_NETWORK_MESSAGE(RoomsByRoomIdsResponse)

    RoomsByRoomIdsResponse();
    RoomsByRoomIdsResponse(qint32 requestId, const RoomSet& rooms, const UserToRoomRelationSet& userToRoomRelations);

    const RoomSet& rooms() const { return m_rooms; }
    const UserToRoomRelationSet& userToRoomRelations() const { return m_userToRoomRelations; }

private:
    RoomSet m_rooms;
    UserToRoomRelationSet m_userToRoomRelations;
};

} // namespace client_server_protocol

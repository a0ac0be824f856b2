#pragma once

#include "PreparedPayload.h"
#include "Response.h"
#include "RoomSet.h"
#include "UserToRoomRelationSet.h"

namespace client_server_protocol {

// Rooms asked for by id, with the relations of their members. Travels without its error
// item. The members of a room who ask for it after a change share the bytes after their
// request ids, made ahead once.
class RoomsByRoomIdsResponse : public Response, public PreparedPayload {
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

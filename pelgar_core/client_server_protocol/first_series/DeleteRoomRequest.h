/*
 * Declares a request with the room id as its single field and no setter for it.
 */
#pragma once

#include "Request.h"

namespace client_server_protocol {

// Deletes a room.
class DeleteRoomRequest : public Request {
    PELGAR_NETWORK_MESSAGE(DeleteRoomRequest)

    DeleteRoomRequest();
    DeleteRoomRequest(qint32 requestId, qint64 roomId);

    qint64 roomId() const { return m_roomId; }

private:
    // Stays 0 in a default-constructed request.
    qint64 m_roomId = 0;
};

} // namespace client_server_protocol

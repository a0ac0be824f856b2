#pragma once

#include "Response.h"

namespace client_server_protocol {

// The outcome of a clone of a public room: the id of the new room, or -1 beside an error.
class ClonePublicRoomResponse : public Response {
    PELGAR_NETWORK_MESSAGE(ClonePublicRoomResponse)

    ClonePublicRoomResponse();
    ClonePublicRoomResponse(qint32 requestId, qint64 createdRoomId);
    ClonePublicRoomResponse(qint32 requestId, const ResponseError& error);

    qint64 createdRoomId() const { return m_createdRoomId; }

private:
    qint64 m_createdRoomId = -1;
};

} // namespace client_server_protocol

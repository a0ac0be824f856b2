#pragma once

#include "Response.h"

namespace client_server_protocol {

// The outcome of creating a public room: the new room's id, or -1 with the error.
class CreatePublicRoomResponse : public Response {
    PELGAR_NETWORK_MESSAGE(CreatePublicRoomResponse)

    CreatePublicRoomResponse();
    CreatePublicRoomResponse(qint32 requestId, qint64 createdRoomId);
    CreatePublicRoomResponse(qint32 requestId, const ResponseError& error);

    qint64 createdRoomId() const { return m_createdRoomId; }

private:
    qint64 m_createdRoomId = -1;
};

} // namespace client_server_protocol

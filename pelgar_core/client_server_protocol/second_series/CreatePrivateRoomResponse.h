#pragma once

#include "Response.h"

namespace client_server_protocol {

// The outcome of creating a private room: the new room's id, or -1 with the error.
class CreatePrivateRoomResponse : public Response {
    PELGAR_NETWORK_MESSAGE(CreatePrivateRoomResponse)

    CreatePrivateRoomResponse();
    CreatePrivateRoomResponse(qint32 requestId, qint64 createdRoomId);
    CreatePrivateRoomResponse(qint32 requestId, const ResponseError& error);

    qint64 createdRoomId() const { return m_createdRoomId; }

private:
    qint64 m_createdRoomId = -1;
};

} // namespace client_server_protocol

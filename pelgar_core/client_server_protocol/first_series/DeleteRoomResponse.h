#pragma once

#include "Response.h"

namespace client_server_protocol {

// The outcome of a deletion of a room.
class DeleteRoomResponse : public Response {
    PELGAR_NETWORK_MESSAGE(DeleteRoomResponse)

    DeleteRoomResponse();
    DeleteRoomResponse(qint32 requestId, const ResponseError& error);
};

} // namespace client_server_protocol

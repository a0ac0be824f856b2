#pragma once

#include "Response.h"

namespace client_server_protocol {

// The outcome of removing a user from a public room.
class RemoveUserFromPublicRoomResponse : public Response {
    PELGAR_NETWORK_MESSAGE(RemoveUserFromPublicRoomResponse)

    RemoveUserFromPublicRoomResponse();
    RemoveUserFromPublicRoomResponse(qint32 requestId, const ResponseError& error);
};

} // namespace client_server_protocol

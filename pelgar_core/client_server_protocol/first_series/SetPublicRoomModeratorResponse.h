#pragma once

#include "Response.h"

namespace client_server_protocol {

// The outcome of a change of moderator rights in a public room.
class SetPublicRoomModeratorResponse : public Response {
    PELGAR_NETWORK_MESSAGE(SetPublicRoomModeratorResponse)

    SetPublicRoomModeratorResponse();
    SetPublicRoomModeratorResponse(qint32 requestId, const ResponseError& error);
};

} // namespace client_server_protocol

#pragma once

#include "Response.h"

namespace client_server_protocol {

// The outcome of a renaming of a public room.
class RenamePublicRoomResponse : public Response {
    PELGAR_NETWORK_MESSAGE(RenamePublicRoomResponse)

    RenamePublicRoomResponse();
    RenamePublicRoomResponse(qint32 requestId, const ResponseError& error);
};

} // namespace client_server_protocol

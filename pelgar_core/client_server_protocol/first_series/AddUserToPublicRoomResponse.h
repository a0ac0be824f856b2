#pragma once

#include "Response.h"

namespace client_server_protocol {

// The outcome of adding a user to a public room.
class AddUserToPublicRoomResponse : public Response {
    PELGAR_NETWORK_MESSAGE(AddUserToPublicRoomResponse)

    AddUserToPublicRoomResponse();
    AddUserToPublicRoomResponse(qint32 requestId, const ResponseError& error);
};

} // namespace client_server_protocol

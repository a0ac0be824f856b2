#pragma once

#include "Response.h"

namespace client_server_protocol {

// The outcome of a change of whether new users join a room automatically.
class SetAutoAddNewUsersToRoomResponse : public Response {
    PELGAR_NETWORK_MESSAGE(SetAutoAddNewUsersToRoomResponse)

    SetAutoAddNewUsersToRoomResponse();
    SetAutoAddNewUsersToRoomResponse(qint32 requestId, const ResponseError& error);
};

} // namespace client_server_protocol

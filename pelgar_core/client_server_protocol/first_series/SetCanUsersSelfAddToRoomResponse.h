#pragma once

#include "Response.h"

namespace client_server_protocol {

// The outcome of a change of whether users may join a room by themselves.
class SetCanUsersSelfAddToRoomResponse : public Response {
    PELGAR_NETWORK_MESSAGE(SetCanUsersSelfAddToRoomResponse)

    SetCanUsersSelfAddToRoomResponse();
    SetCanUsersSelfAddToRoomResponse(qint32 requestId, const ResponseError& error);
};

} // namespace client_server_protocol

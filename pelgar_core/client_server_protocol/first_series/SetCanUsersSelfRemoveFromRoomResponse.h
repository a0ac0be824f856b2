#pragma once

#include "Response.h"

namespace client_server_protocol {

// The outcome of a change of whether members may leave a room by themselves.
class SetCanUsersSelfRemoveFromRoomResponse : public Response {
    PELGAR_NETWORK_MESSAGE(SetCanUsersSelfRemoveFromRoomResponse)

    SetCanUsersSelfRemoveFromRoomResponse();
    SetCanUsersSelfRemoveFromRoomResponse(qint32 requestId, const ResponseError& error);
};

} // namespace client_server_protocol

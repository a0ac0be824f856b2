#pragma once

#include "Response.h"

namespace client_server_protocol {

// The outcome of pinning or unpinning a room for its sender.
class SetRoomPinnedResponse : public Response {
    PELGAR_NETWORK_MESSAGE(SetRoomPinnedResponse)

    SetRoomPinnedResponse();
    SetRoomPinnedResponse(qint32 requestId, const ResponseError& error);
};

} // namespace client_server_protocol

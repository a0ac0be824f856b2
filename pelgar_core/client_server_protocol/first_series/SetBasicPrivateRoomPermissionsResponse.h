#pragma once

#include "Response.h"

namespace client_server_protocol {

// The outcome of replacing the basic permissions of private rooms.
class SetBasicPrivateRoomPermissionsResponse : public Response {
    PELGAR_NETWORK_MESSAGE(SetBasicPrivateRoomPermissionsResponse)

    SetBasicPrivateRoomPermissionsResponse();
    SetBasicPrivateRoomPermissionsResponse(qint32 requestId, const ResponseError& error);
};

} // namespace client_server_protocol

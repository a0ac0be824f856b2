#pragma once

#include "Response.h"

namespace client_server_protocol {

// The outcome of replacing the basic permissions of public rooms.
class SetBasicPublicRoomPermissionsResponse : public Response {
    PELGAR_NETWORK_MESSAGE(SetBasicPublicRoomPermissionsResponse)

    SetBasicPublicRoomPermissionsResponse();
    SetBasicPublicRoomPermissionsResponse(qint32 requestId, const ResponseError& error);
};

} // namespace client_server_protocol

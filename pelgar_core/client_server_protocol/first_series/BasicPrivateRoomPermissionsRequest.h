#pragma once

#include "Request.h"

namespace client_server_protocol {

// Asks for the basic permissions of every private room.
class BasicPrivateRoomPermissionsRequest : public Request {
    PELGAR_NETWORK_MESSAGE(BasicPrivateRoomPermissionsRequest)

    BasicPrivateRoomPermissionsRequest();
    explicit BasicPrivateRoomPermissionsRequest(qint32 requestId);
};

} // namespace client_server_protocol

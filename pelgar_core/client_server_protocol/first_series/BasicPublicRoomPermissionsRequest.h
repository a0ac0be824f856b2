#pragma once

#include "Request.h"

namespace client_server_protocol {

// Asks for the basic permissions of every public room.
class BasicPublicRoomPermissionsRequest : public Request {
    PELGAR_NETWORK_MESSAGE(BasicPublicRoomPermissionsRequest)

    BasicPublicRoomPermissionsRequest();
    explicit BasicPublicRoomPermissionsRequest(qint32 requestId);
};

} // namespace client_server_protocol

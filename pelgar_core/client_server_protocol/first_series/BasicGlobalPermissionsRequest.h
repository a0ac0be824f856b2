#pragma once

#include "Request.h"

namespace client_server_protocol {

// Asks for the basic global permissions, which apply to every user.
class BasicGlobalPermissionsRequest : public Request {
    PELGAR_NETWORK_MESSAGE(BasicGlobalPermissionsRequest)

    BasicGlobalPermissionsRequest();
    explicit BasicGlobalPermissionsRequest(qint32 requestId);
};

} // namespace client_server_protocol

#pragma once

#include "Request.h"

namespace client_server_protocol {

// Ends the sender's session.
class LogoutRequest : public Request {
    PELGAR_NETWORK_MESSAGE(LogoutRequest)

    LogoutRequest();
    explicit LogoutRequest(qint32 requestId);
};

} // namespace client_server_protocol

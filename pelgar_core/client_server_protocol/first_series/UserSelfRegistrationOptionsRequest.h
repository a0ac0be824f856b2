#pragma once

#include "Request.h"

namespace client_server_protocol {

// Asks for the self-registration options in force.
class UserSelfRegistrationOptionsRequest : public Request {
    PELGAR_NETWORK_MESSAGE(UserSelfRegistrationOptionsRequest)

    UserSelfRegistrationOptionsRequest();
    explicit UserSelfRegistrationOptionsRequest(qint32 requestId);
};

} // namespace client_server_protocol

#pragma once

#include "Request.h"

namespace client_server_protocol {

// Asks, before any login, whether self-registration is open and whether an e-mail address
// must be verified for it.
class UserSelfRegistrationRequirementsRequest : public Request {
    PELGAR_NETWORK_MESSAGE(UserSelfRegistrationRequirementsRequest)

    UserSelfRegistrationRequirementsRequest();
    explicit UserSelfRegistrationRequirementsRequest(qint32 requestId);
};

} // namespace client_server_protocol

#pragma once

#include "Response.h"

namespace client_server_protocol {

// The outcome of replacing the self-registration options.
class SetUserSelfRegistrationOptionsResponse : public Response {
    PELGAR_NETWORK_MESSAGE(SetUserSelfRegistrationOptionsResponse)

    SetUserSelfRegistrationOptionsResponse();
    SetUserSelfRegistrationOptionsResponse(qint32 requestId, const ResponseError& error);
};

} // namespace client_server_protocol

#pragma once

#include "Response.h"

namespace client_server_protocol {

// The outcome of a replacement of a user account's profile fields.
class SetUserProfileFieldsResponse : public Response {
    PELGAR_NETWORK_MESSAGE(SetUserProfileFieldsResponse)

    SetUserProfileFieldsResponse();
    SetUserProfileFieldsResponse(qint32 requestId, const ResponseError& error);
};

} // namespace client_server_protocol

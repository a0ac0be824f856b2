#pragma once

#include "Response.h"

namespace client_server_protocol {

// The answer to SendInviteRequest; only ever a refusal.
class SendInviteResponse : public Response {
    PELGAR_NETWORK_MESSAGE(SendInviteResponse)

    SendInviteResponse();
    SendInviteResponse(qint32 requestId, const ResponseError& error);
};

} // namespace client_server_protocol

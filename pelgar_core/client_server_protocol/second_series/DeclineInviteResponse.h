#pragma once

#include "Response.h"

namespace client_server_protocol {

// The answer to DeclineInviteRequest; only ever a refusal.
class DeclineInviteResponse : public Response {
    PELGAR_NETWORK_MESSAGE(DeclineInviteResponse)

    DeclineInviteResponse();
    DeclineInviteResponse(qint32 requestId, const ResponseError& error);
};

} // namespace client_server_protocol

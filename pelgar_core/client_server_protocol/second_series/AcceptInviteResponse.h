#pragma once

#include "Response.h"

namespace client_server_protocol {

// The answer to AcceptInviteRequest; only ever a refusal.
class AcceptInviteResponse : public Response {
    PELGAR_NETWORK_MESSAGE(AcceptInviteResponse)

    AcceptInviteResponse();
    AcceptInviteResponse(qint32 requestId, const ResponseError& error);
};

} // namespace client_server_protocol

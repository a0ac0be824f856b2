#pragma once

#include "Response.h"

namespace client_server_protocol {

// The answer to AcceptCallRequest; an error when the caller is gone.
class AcceptCallResponse : public Response {
    PELGAR_NETWORK_MESSAGE(AcceptCallResponse)

    AcceptCallResponse();
    AcceptCallResponse(qint32 requestId, const ResponseError& error);
};

} // namespace client_server_protocol

/*
 * Declares a response whose whole content, request id and error, lives in its base class.
 */
#pragma once

#include "Response.h"

namespace client_server_protocol {

// The answer to SetIssueStatusRequest.
class SetIssueStatusResponse : public Response {
    PELGAR_NETWORK_MESSAGE(SetIssueStatusResponse)

    SetIssueStatusResponse();
    SetIssueStatusResponse(qint32 requestId, const ResponseError& error);
};

} // namespace client_server_protocol

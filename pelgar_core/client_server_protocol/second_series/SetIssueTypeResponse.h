/*
 * Declares a response whose result is reached through the Response accessors, having no members
 * itself.
 */
#pragma once

#include "Response.h"

namespace client_server_protocol {

// The answer to SetIssueTypeRequest.
class SetIssueTypeResponse : public Response {
    PELGAR_NETWORK_MESSAGE(SetIssueTypeResponse)

    SetIssueTypeResponse();
    SetIssueTypeResponse(qint32 requestId, const ResponseError& error);
};

} // namespace client_server_protocol

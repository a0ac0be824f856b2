#pragma once

#include "Response.h"

namespace client_server_protocol {

// The outcome of a change of the assignees of an issue.
class SetIssueAssigneesResponse : public Response {
    PELGAR_NETWORK_MESSAGE(SetIssueAssigneesResponse)

    SetIssueAssigneesResponse();
    SetIssueAssigneesResponse(qint32 requestId, const ResponseError& error);
};

} // namespace client_server_protocol

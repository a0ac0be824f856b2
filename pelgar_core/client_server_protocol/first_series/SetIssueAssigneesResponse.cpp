/*
 * Answers a change of assignees with the request id and error alone, both kept by the base class.
 */
#include "SetIssueAssigneesResponse.h"

#include "MessageFields.h"

namespace client_server_protocol {

SetIssueAssigneesResponse::SetIssueAssigneesResponse()
    : Response(kType)
{
}

SetIssueAssigneesResponse::SetIssueAssigneesResponse(qint32 requestId, const ResponseError& error)
    : Response(kType, requestId, error)
{
}

const MessageFields<SetIssueAssigneesResponse>& SetIssueAssigneesResponse::fields()
{
    // Nothing to describe here: the new assignees are not sent back in this response.
    static const MessageFields<SetIssueAssigneesResponse> fields({});
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SetIssueAssigneesResponse)

} // namespace client_server_protocol

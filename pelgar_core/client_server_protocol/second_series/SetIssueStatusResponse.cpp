/*
 * Reports how a status change ended, with no items added to the base response.
 */
#include "SetIssueStatusResponse.h"

#include "MessageFields.h"

namespace client_server_protocol {

SetIssueStatusResponse::SetIssueStatusResponse()
    : Response(kType)
{
}

// A refusal of an undefined status can be told through this error.
SetIssueStatusResponse::SetIssueStatusResponse(qint32 requestId, const ResponseError& error)
    : Response(kType, requestId, error)
{
}

const MessageFields<SetIssueStatusResponse>& SetIssueStatusResponse::fields()
{
    using R = SetIssueStatusResponse;
    static const MessageFields<R> fields({});
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SetIssueStatusResponse)

} // namespace client_server_protocol

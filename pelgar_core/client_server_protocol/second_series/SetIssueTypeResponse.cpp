/*
 * Reports how an issue type change ended, with no items added to the base response.
 */
#include "SetIssueTypeResponse.h"

#include "MessageFields.h"

namespace client_server_protocol {

SetIssueTypeResponse::SetIssueTypeResponse()
    : Response(kType)
{
}

// The error given here is the only detail the sender receives.
SetIssueTypeResponse::SetIssueTypeResponse(qint32 requestId, const ResponseError& error)
    : Response(kType, requestId, error)
{
}

const MessageFields<SetIssueTypeResponse>& SetIssueTypeResponse::fields()
{
    using R = SetIssueTypeResponse;
    static const MessageFields<R> fields({});
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SetIssueTypeResponse)

} // namespace client_server_protocol

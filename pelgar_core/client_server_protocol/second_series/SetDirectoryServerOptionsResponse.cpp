/*
 * Answers a change of the directory options with just the base response's data.
 */
#include "SetDirectoryServerOptionsResponse.h"

#include "MessageFields.h"

namespace client_server_protocol {

SetDirectoryServerOptionsResponse::SetDirectoryServerOptionsResponse()
    : Response(kType)
{
}

// Used for success and refusal alike; the error passed in makes the difference.
SetDirectoryServerOptionsResponse::SetDirectoryServerOptionsResponse(qint32 requestId, const ResponseError& error)
    : Response(kType, requestId, error)
{
}

const MessageFields<SetDirectoryServerOptionsResponse>& SetDirectoryServerOptionsResponse::fields()
{
    using R = SetDirectoryServerOptionsResponse;
    // The options are not echoed back, so no items are listed.
    static const MessageFields<R> fields({});
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SetDirectoryServerOptionsResponse)

} // namespace client_server_protocol

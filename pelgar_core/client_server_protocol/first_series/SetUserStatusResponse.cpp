/*
 * Builds the answer to a status change, made of a request id and an error only.
 */
#include "SetUserStatusResponse.h"

#include "MessageFields.h"

namespace client_server_protocol {

SetUserStatusResponse::SetUserStatusResponse()
    : Response(kType)
{
}

SetUserStatusResponse::SetUserStatusResponse(qint32 requestId, const ResponseError& error)
    : Response(kType, requestId, error)
{
}

const MessageFields<SetUserStatusResponse>& SetUserStatusResponse::fields()
{
    // An empty table: the resulting status is not reported here.
    static const MessageFields<SetUserStatusResponse> fields({});
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SetUserStatusResponse)

} // namespace client_server_protocol

/*
 * Reports an outcome through the request id and the error held by the base class.
 */
#include "LogoutResponse.h"

#include "MessageFields.h"

namespace client_server_protocol {

LogoutResponse::LogoutResponse()
    : Response(kType)
{
}

LogoutResponse::LogoutResponse(qint32 requestId, const ResponseError& error)
    : Response(kType, requestId, error)
{
}

const MessageFields<LogoutResponse>& LogoutResponse::fields()
{
    // No rows, and default options, so the error item still travels.
    static const MessageFields<LogoutResponse> fields({});
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(LogoutResponse)

} // namespace client_server_protocol

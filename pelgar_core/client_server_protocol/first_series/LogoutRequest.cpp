/*
 * Sends nothing beyond the request id, so the field table is empty.
 */
#include "LogoutRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

LogoutRequest::LogoutRequest()
    : Request(kType)
{
}

LogoutRequest::LogoutRequest(qint32 requestId)
    : Request(kType, requestId)
{
}

const MessageFields<LogoutRequest>& LogoutRequest::fields()
{
    // The table must exist even without rows, as the macro's methods rely on it.
    static const MessageFields<LogoutRequest> fields({});
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(LogoutRequest)

} // namespace client_server_protocol

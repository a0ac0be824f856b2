/*
 * Describes a request whose single own item is a 32-bit limit.
 */
#include "ServerCrashReportsRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

ServerCrashReportsRequest::ServerCrashReportsRequest()
    : Request(kType)
{
}

const MessageFields<ServerCrashReportsRequest>& ServerCrashReportsRequest::fields()
{
    using R = ServerCrashReportsRequest;
    // The number is taken as it comes; no range check happens in this table.
    static const MessageFields<R> fields({
        { &R::m_limit, arg_item::Int32, "m_limit" },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(ServerCrashReportsRequest)

} // namespace client_server_protocol

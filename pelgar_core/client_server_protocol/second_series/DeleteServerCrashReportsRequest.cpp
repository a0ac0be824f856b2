/*
 * Defines a request without parameters.
 */
#include "DeleteServerCrashReportsRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

DeleteServerCrashReportsRequest::DeleteServerCrashReportsRequest()
    : Request(kType)
{
}

const MessageFields<DeleteServerCrashReportsRequest>& DeleteServerCrashReportsRequest::fields()
{
    using R = DeleteServerCrashReportsRequest;
    // Empty, yet still needed: the class supplies fields() like the messages that do have content.
    static const MessageFields<R> fields({});
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(DeleteServerCrashReportsRequest)

} // namespace client_server_protocol

/*
 * Defines the answer to the deletion of crash reports, which reports an outcome and nothing else.
 */
#include "DeleteServerCrashReportsResponse.h"

#include "MessageFields.h"

namespace client_server_protocol {

DeleteServerCrashReportsResponse::DeleteServerCrashReportsResponse()
    : Response(kType)
{
}

// Serves both outcomes: an empty ResponseError stands for success, as in the success constructors
// of other answers.
DeleteServerCrashReportsResponse::DeleteServerCrashReportsResponse(qint32 requestId, const ResponseError& error)
    : Response(kType, requestId, error)
{
}

const MessageFields<DeleteServerCrashReportsResponse>& DeleteServerCrashReportsResponse::fields()
{
    using R = DeleteServerCrashReportsResponse;
    static const MessageFields<R> fields({});
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(DeleteServerCrashReportsResponse)

} // namespace client_server_protocol

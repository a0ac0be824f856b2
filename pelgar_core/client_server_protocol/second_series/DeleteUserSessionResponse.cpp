/*
 * Defines the answer to ending a session, made of the request id and the error alone.
 */
#include "DeleteUserSessionResponse.h"

#include "MessageFields.h"

namespace client_server_protocol {

DeleteUserSessionResponse::DeleteUserSessionResponse()
    : Response(kType)
{
}

DeleteUserSessionResponse::DeleteUserSessionResponse(qint32 requestId, const ResponseError& error)
    : Response(kType, requestId, error)
{
}

const MessageFields<DeleteUserSessionResponse>& DeleteUserSessionResponse::fields()
{
    using R = DeleteUserSessionResponse;
    // With no options given, the error item keeps its default place in the message.
    static const MessageFields<R> fields({});
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(DeleteUserSessionResponse)

} // namespace client_server_protocol

/*
 * Defines an answer that carries an outcome and no data of its own.
 */
#include "DeclineInviteResponse.h"

#include "MessageFields.h"

namespace client_server_protocol {

DeclineInviteResponse::DeclineInviteResponse()
    : Response(kType)
{
}

DeclineInviteResponse::DeclineInviteResponse(qint32 requestId, const ResponseError& error)
    : Response(kType, requestId, error)
{
}

const MessageFields<DeclineInviteResponse>& DeclineInviteResponse::fields()
{
    using R = DeclineInviteResponse;
    // An empty list adds no fields; the error item is still left on, and it holds the refusal.
    static const MessageFields<R> fields({});
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(DeclineInviteResponse)

} // namespace client_server_protocol

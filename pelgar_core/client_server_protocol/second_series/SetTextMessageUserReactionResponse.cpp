/*
 * Implements an answer that tells the outcome through the request id and error in Response, and
 * carries neither the message id nor the reaction.
 */
#include "SetTextMessageUserReactionResponse.h"

#include "MessageFields.h"

namespace client_server_protocol {

SetTextMessageUserReactionResponse::SetTextMessageUserReactionResponse()
    : Response(kType)
{
}

SetTextMessageUserReactionResponse::SetTextMessageUserReactionResponse(qint32 requestId, const ResponseError& error)
    : Response(kType, requestId, error)
{
}

const MessageFields<SetTextMessageUserReactionResponse>& SetTextMessageUserReactionResponse::fields()
{
    using R = SetTextMessageUserReactionResponse;
    // The empty table still serves the message methods that the macro defines.
    static const MessageFields<R> fields({});
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SetTextMessageUserReactionResponse)

} // namespace client_server_protocol

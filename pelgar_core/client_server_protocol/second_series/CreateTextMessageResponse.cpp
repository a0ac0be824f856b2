/*
 * Builds the outcome of creating a text message. The second argument picks the form: an id means
 * success with an empty error, and a ResponseError means a refusal.
 */
#include "CreateTextMessageResponse.h"

#include "MessageFields.h"

namespace client_server_protocol {

CreateTextMessageResponse::CreateTextMessageResponse()
    : Response(kType)
{
}

CreateTextMessageResponse::CreateTextMessageResponse(qint32 requestId, qint64 createdTextMessageId)
    : Response(kType, requestId, ResponseError())
    , m_createdTextMessageId(createdTextMessageId)
{
}

// No id is assigned, so createdTextMessageId() returns -1 and that value is the one in the field
// table's member.
CreateTextMessageResponse::CreateTextMessageResponse(qint32 requestId, const ResponseError& error)
    : Response(kType, requestId, error)
{
}

const MessageFields<CreateTextMessageResponse>& CreateTextMessageResponse::fields()
{
    using R = CreateTextMessageResponse;
    static const MessageFields<R> fields({
        { &R::m_createdTextMessageId, arg_item::Int64, "m_createdTextMessageId" },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(CreateTextMessageResponse)

} // namespace client_server_protocol

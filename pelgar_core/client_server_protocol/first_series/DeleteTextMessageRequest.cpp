/*
 * Names the text message to delete by its id alone, without the room it belongs to.
 */
#include "DeleteTextMessageRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

DeleteTextMessageRequest::DeleteTextMessageRequest()
    : Request(kType)
{
}

DeleteTextMessageRequest::DeleteTextMessageRequest(qint32 requestId, qint64 textMessageId)
    : Request(kType, requestId)
    , m_textMessageId(textMessageId)
{
}

const MessageFields<DeleteTextMessageRequest>& DeleteTextMessageRequest::fields()
{
    using R = DeleteTextMessageRequest;
    // The quoted name is the label used in the text form, so renaming the member calls for
    // changing it too.
    static const MessageFields<R> fields(
        {
            { &R::m_textMessageId, arg_item::Int64, "m_textMessageId" },
        },
        { .printsRequestId = false });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(DeleteTextMessageRequest)

} // namespace client_server_protocol

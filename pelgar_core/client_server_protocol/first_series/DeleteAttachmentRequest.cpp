/*
 * Names the attachment to delete by its id alone; no room or message id goes with it.
 */
#include "DeleteAttachmentRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

DeleteAttachmentRequest::DeleteAttachmentRequest()
    : Request(kType)
{
}

DeleteAttachmentRequest::DeleteAttachmentRequest(qint32 requestId, qint64 attachmentId)
    : Request(kType, requestId)
    , m_attachmentId(attachmentId)
{
}

const MessageFields<DeleteAttachmentRequest>& DeleteAttachmentRequest::fields()
{
    using R = DeleteAttachmentRequest;
    // The id is a 64-bit item, matching the member's type; printsRequestId keeps the request id
    // out of the text.
    static const MessageFields<R> fields(
        {
            { &R::m_attachmentId, arg_item::Int64, "m_attachmentId" },
        },
        { .printsRequestId = false });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(DeleteAttachmentRequest)

} // namespace client_server_protocol

/*
 * Builds the outcome of creating an attachment. Success pairs an empty error with the record, and
 * a refusal pairs the error with a default record. The error item stays in the message, as the
 * table does not turn it off.
 */
#include "CreateAttachmentResponse.h"

#include "AttachmentSerializer.h"
#include "CodecItems.h"
#include "MessageFields.h"

namespace client_server_protocol {

CreateAttachmentResponse::CreateAttachmentResponse()
    : Response(kType)
{
}

CreateAttachmentResponse::CreateAttachmentResponse(qint32 requestId, const Attachment& attachment)
    : Response(kType, requestId, ResponseError())
    , m_attachment(attachment)
{
}

CreateAttachmentResponse::CreateAttachmentResponse(qint32 requestId, const ResponseError& error)
    : Response(kType, requestId, error)
{
}

const MessageFields<CreateAttachmentResponse>& CreateAttachmentResponse::fields()
{
    using R = CreateAttachmentResponse;
    using client_server_protocol_impl::codecItem;
    // AttachmentSerializer defines the layout of the record, so a change there changes this
    // message as well.
    static const MessageFields<R> fields({
        { &R::m_attachment, codecItem<AttachmentSerializer, Attachment>, "m_attachment" },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(CreateAttachmentResponse)

} // namespace client_server_protocol

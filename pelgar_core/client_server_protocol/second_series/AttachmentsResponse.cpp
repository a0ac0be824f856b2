/*
 * Describes the reply that returns a set of attachment records as a single field, using the
 * serializer that the single-record events also use.
 */
#include "AttachmentsResponse.h"

#include "AttachmentSerializer.h"
#include "CodecItems.h"
#include "MessageFields.h"

namespace client_server_protocol {

AttachmentsResponse::AttachmentsResponse()
    : Response(kType)
{
}

AttachmentsResponse::AttachmentsResponse(qint32 requestId, const AttachmentSet& attachments)
    : Response(kType, requestId, ResponseError())
    , m_attachments(attachments)
{
}

const MessageFields<AttachmentsResponse>& AttachmentsResponse::fields()
{
    using R = AttachmentsResponse;
    using client_server_protocol_impl::codecItem;
    // The set prints as its number of records. An id that was not found has no error item to
    // report it; it is simply absent.
    static const MessageFields<R> fields(
        {
            { &R::m_attachments, codecItem<AttachmentSerializer, AttachmentSet>, "m_attachments.size()",
                field_text::size },
        },
        { .hasErrorItem = false });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(AttachmentsResponse)

} // namespace client_server_protocol

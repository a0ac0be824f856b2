/*
 * Describes a query whose one field is the 64-bit attachment id; the request has no field for a
 * wanted image size or format.
 */
#include "AttachmentThumbnailRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

AttachmentThumbnailRequest::AttachmentThumbnailRequest()
    : Request(kType)
{
}

const MessageFields<AttachmentThumbnailRequest>& AttachmentThumbnailRequest::fields()
{
    using R = AttachmentThumbnailRequest;
    static const MessageFields<R> fields({
        { &R::m_attachmentId, arg_item::Int64, "m_attachmentId" },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(AttachmentThumbnailRequest)

} // namespace client_server_protocol

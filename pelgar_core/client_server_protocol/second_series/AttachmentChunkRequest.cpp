/*
 * Describes a download step as an attachment id, an offset and an optional length.
 */
#include "AttachmentChunkRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

AttachmentChunkRequest::AttachmentChunkRequest()
    : Request(kType)
{
}

const MessageFields<AttachmentChunkRequest>& AttachmentChunkRequest::fields()
{
    using R = AttachmentChunkRequest;
    // When the length is absent, the member's initializer stands in for it, so changing that
    // initializer changes what older clients are served.
    static const MessageFields<R> fields({
        { &R::m_attachmentId, arg_item::Int64, "m_attachmentId" },
        { &R::m_dataChunkOffset, arg_item::Int64, "m_dataChunkOffset" },
        { &R::m_dataChunkLength, arg_item::Int32, "m_dataChunkLength", field::optionalFrom(4) },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(AttachmentChunkRequest)

} // namespace client_server_protocol

/*
 * Describes an upload step as an attachment id, an offset and the bytes to append.
 */
#include "AppendAttachmentChunkRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

AppendAttachmentChunkRequest::AppendAttachmentChunkRequest()
    : Request(kType)
{
}

const MessageFields<AppendAttachmentChunkRequest>& AppendAttachmentChunkRequest::fields()
{
    using R = AppendAttachmentChunkRequest;
    // The last label says size() because field_text::size prints the byte count, so the chunk's
    // content stays out of the printed text.
    static const MessageFields<R> fields({
        { &R::m_attachmentId, arg_item::Int64, "m_attachmentId" },
        { &R::m_chunkOffset, arg_item::Int64, "m_chunkOffset" },
        { &R::m_chunkData, arg_item::ByteArray, "m_chunkData.size()", field_text::size },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(AppendAttachmentChunkRequest)

} // namespace client_server_protocol

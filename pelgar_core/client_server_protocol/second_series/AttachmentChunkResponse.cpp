/*
 * Describes the reply to a chunk download: the attachment id, the offset and the bytes, next to
 * the general response error.
 */
#include "AttachmentChunkResponse.h"

#include "MessageFields.h"

namespace client_server_protocol {

AttachmentChunkResponse::AttachmentChunkResponse()
    : Response(kType)
{
}

// Unlike the append response, this one takes its error from the caller, and the id and offset can
// be given along with an error.
AttachmentChunkResponse::AttachmentChunkResponse(
    qint32 requestId, const ResponseError& error, qint64 attachmentId, qint64 offset, const QByteArray& data)
    : Response(kType, requestId, error)
    , m_attachmentId(attachmentId)
    , m_offset(offset)
    , m_data(data)
{
}

const MessageFields<AttachmentChunkResponse>& AttachmentChunkResponse::fields()
{
    using R = AttachmentChunkResponse;
    // Only the byte count of the data is printed.
    static const MessageFields<R> fields({
        { &R::m_attachmentId, arg_item::Int64, "m_attachmentId" },
        { &R::m_offset, arg_item::Int64, "m_offset" },
        { &R::m_data, arg_item::ByteArray, "m_data.size()", field_text::size },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(AttachmentChunkResponse)

} // namespace client_server_protocol

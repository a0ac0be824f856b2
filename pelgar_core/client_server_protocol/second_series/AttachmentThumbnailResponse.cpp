/*
 * Describes the reply that carries a thumbnail: the attachment id and the image bytes, next to the
 * general response error.
 */
#include "AttachmentThumbnailResponse.h"

#include "MessageFields.h"

namespace client_server_protocol {

AttachmentThumbnailResponse::AttachmentThumbnailResponse()
    : Response(kType)
{
}

// The error comes from the caller, and the attachment id is kept even then, so a failed reply can
// still name its attachment.
AttachmentThumbnailResponse::AttachmentThumbnailResponse(
    qint32 requestId, const ResponseError& error, qint64 attachmentId, const QByteArray& thumbnailImageData)
    : Response(kType, requestId, error)
    , m_attachmentId(attachmentId)
    , m_thumbnailImageData(thumbnailImageData)
{
}

const MessageFields<AttachmentThumbnailResponse>& AttachmentThumbnailResponse::fields()
{
    using R = AttachmentThumbnailResponse;
    // Printing shows the image's byte count, not its content.
    static const MessageFields<R> fields({
        { &R::m_attachmentId, arg_item::Int64, "m_attachmentId" },
        { &R::m_thumbnailImageData, arg_item::ByteArray, "m_thumbnailImageData.length()", field_text::size },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(AttachmentThumbnailResponse)

} // namespace client_server_protocol

/*
 * Defines both halves of the thumbnail exchange: a request with an attachment id and image bytes,
 * and a response that adds no items of its own.
 */
#include "SetAttachmentThumbnailRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

SetAttachmentThumbnailRequest::SetAttachmentThumbnailRequest()
    : Request(kType)
{
}

const MessageFields<SetAttachmentThumbnailRequest>& SetAttachmentThumbnailRequest::fields()
{
    using R = SetAttachmentThumbnailRequest;
    // Entry order is item order, so the id must stay ahead of the image in both sender and
    // receiver.
    static const MessageFields<R> fields(
        {
            { &R::m_attachmentId, arg_item::Int64, "m_attachmentId" },
            { &R::m_thumbnailImageData, arg_item::ByteArray, "m_thumbnailImageData.length()", field_text::size },
        },
        { .nullFlagLabel = "isNull()" });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SetAttachmentThumbnailRequest)

SetAttachmentThumbnailResponse::SetAttachmentThumbnailResponse()
    : Response(kType)
{
}

// Passing the request id lets the answer be matched to its request.
SetAttachmentThumbnailResponse::SetAttachmentThumbnailResponse(qint32 requestId, const ResponseError& error)
    : Response(kType, requestId, error)
{
}

const MessageFields<SetAttachmentThumbnailResponse>& SetAttachmentThumbnailResponse::fields()
{
    using R = SetAttachmentThumbnailResponse;
    // Nothing is listed, as the outcome lies wholly in the base error.
    static const MessageFields<R> fields({});
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SetAttachmentThumbnailResponse)

} // namespace client_server_protocol

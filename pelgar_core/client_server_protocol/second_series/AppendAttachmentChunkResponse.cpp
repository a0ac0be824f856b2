/*
 * Reports the outcome of an append through the message's own enumeration, leaving the general
 * response error unused.
 */
#include "AppendAttachmentChunkResponse.h"

#include "MessageFields.h"
#include "MessageItems.h"

namespace client_server_protocol {

AppendAttachmentChunkResponse::AppendAttachmentChunkResponse()
    : Response(kType)
{
}

// The base gets an empty ResponseError even when the append failed, so a caller has to look at
// appendAttachmentChunkError() to learn the result.
AppendAttachmentChunkResponse::AppendAttachmentChunkResponse(
    qint32 requestId, qint64 attachmentId, const AppendAttachmentChunkError& error)
    : Response(kType, requestId, ResponseError())
    , m_attachmentId(attachmentId)
    , m_error(error)
{
}

const MessageFields<AppendAttachmentChunkResponse>& AppendAttachmentChunkResponse::fields()
{
    using R = AppendAttachmentChunkResponse;
    using client_server_protocol_impl::AfterIgnoredByteArray;
    // The outcome fits an 8-bit item because the enumeration is based on quint8.
    static const MessageFields<R> fields(
        {
            { &R::m_attachmentId, AfterIgnoredByteArray<arg_item::Int64Item> {}, "m_attachmentId" },
            { &R::m_error, arg_item::Int8, "m_error.name()", field::optionalFrom(4) },
        },
        { .hasErrorItem = false });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(AppendAttachmentChunkResponse)

} // namespace client_server_protocol

/*
 * Describes a request that pairs an attachment id with raw checksum bytes, in that order on the
 * wire.
 */
#include "SetAttachmentFileChecksumRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

SetAttachmentFileChecksumRequest::SetAttachmentFileChecksumRequest()
    : Request(kType)
{
}

const MessageFields<SetAttachmentFileChecksumRequest>& SetAttachmentFileChecksumRequest::fields()
{
    using R = SetAttachmentFileChecksumRequest;
    // The checksum is binary, so it is printed as hex. The null flag appears under the label
    // isNull() in this message's text.
    static const MessageFields<R> fields(
        {
            { &R::m_attachmentId, arg_item::Int64, "m_attachmentId" },
            { &R::m_attachmentFileChecksum, arg_item::ByteArray, "m_attachmentFileChecksum", field_text::hex },
        },
        { .nullFlagLabel = "isNull()" });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SetAttachmentFileChecksumRequest)

} // namespace client_server_protocol

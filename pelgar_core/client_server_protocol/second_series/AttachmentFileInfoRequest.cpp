/*
 * Describes a query with one field, the 64-bit attachment id, which stays 0 in a
 * default-constructed request until it is filled in.
 */
#include "AttachmentFileInfoRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

AttachmentFileInfoRequest::AttachmentFileInfoRequest()
    : Request(kType)
{
}

const MessageFields<AttachmentFileInfoRequest>& AttachmentFileInfoRequest::fields()
{
    using R = AttachmentFileInfoRequest;
    static const MessageFields<R> fields({
        { &R::m_attachmentId, arg_item::Int64, "m_attachmentId" },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(AttachmentFileInfoRequest)

} // namespace client_server_protocol

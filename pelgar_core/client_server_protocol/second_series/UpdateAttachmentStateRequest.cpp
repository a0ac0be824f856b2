/*
 * Describes a request to set an attachment's state, read as an 8-bit number with a flag for
 * undefined values.
 */
#include "UpdateAttachmentStateRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

UpdateAttachmentStateRequest::UpdateAttachmentStateRequest()
    : Request(kType)
{
}

const MessageFields<UpdateAttachmentStateRequest>& UpdateAttachmentStateRequest::fields()
{
    using R = UpdateAttachmentStateRequest;
    // The flag is tied to the state's entry and has none of its own, so it is not sent.
    static const MessageFields<R> fields({
        { &R::m_attachmentId, arg_item::Int64, "m_attachmentId" },
        { &R::m_attachmentState, arg_item::Int8, "m_attachmentState.name()",
            field::undefinedFlag(&R::m_isAttachmentStateUndefined) },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(UpdateAttachmentStateRequest)

} // namespace client_server_protocol

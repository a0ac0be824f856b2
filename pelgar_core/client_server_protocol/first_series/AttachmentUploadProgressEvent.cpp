/*
 * Describes a progress notice built straight on NetworkMessage, so it has no request id and
 * answers no particular request.
 */
#include "AttachmentUploadProgressEvent.h"

#include "MessageFields.h"

namespace client_server_protocol {

AttachmentUploadProgressEvent::AttachmentUploadProgressEvent()
    : NetworkMessage(kType, true)
{
}

AttachmentUploadProgressEvent::AttachmentUploadProgressEvent(qint64 attachmentId, qint64 numberOfBytesDone)
    : NetworkMessage(kType, false)
    , m_attachmentId(attachmentId)
    , m_numberOfBytesDone(numberOfBytesDone)
{
}

const MessageFields<AttachmentUploadProgressEvent>& AttachmentUploadProgressEvent::fields()
{
    using R = AttachmentUploadProgressEvent;
    // Both entries are 64-bit integers, so swapping them would still read without complaint but
    // exchange the id and the byte count; their order has to match at both ends.
    static const MessageFields<R> fields({
        { &R::m_attachmentId, arg_item::Int64, "m_attachmentId" },
        { &R::m_numberOfBytesDone, arg_item::Int64, "m_numberOfBytesDone" },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(AttachmentUploadProgressEvent)

} // namespace client_server_protocol

/*
 * Announces a deletion by the attachment's id alone, with no copy of the record.
 */
#include "AttachmentDeletedEvent.h"

#include "MessageFields.h"

namespace client_server_protocol {

AttachmentDeletedEvent::AttachmentDeletedEvent()
    : NetworkMessage(kType, true)
{
}

AttachmentDeletedEvent::AttachmentDeletedEvent(qint64 attachmentId)
    : NetworkMessage(kType, false)
    , m_attachmentId(attachmentId)
{
}

const MessageFields<AttachmentDeletedEvent>& AttachmentDeletedEvent::fields()
{
    using R = AttachmentDeletedEvent;
    // A receiver that wants any other detail of the attachment has to take it from what it already
    // holds under this id.
    static const MessageFields<R> fields({
        { &R::m_attachmentId, arg_item::Int64, "m_attachmentId" },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(AttachmentDeletedEvent)

} // namespace client_server_protocol

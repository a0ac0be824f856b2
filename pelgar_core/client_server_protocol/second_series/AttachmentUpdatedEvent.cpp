/*
 * Announces a changed attachment by sending the whole record, not a list of the differences.
 */
#include "AttachmentUpdatedEvent.h"

#include "AttachmentSerializer.h"
#include "CodecItems.h"
#include "MessageFields.h"

namespace client_server_protocol {

AttachmentUpdatedEvent::AttachmentUpdatedEvent()
    : NetworkMessage(kType, true)
{
}

AttachmentUpdatedEvent::AttachmentUpdatedEvent(const Attachment& attachment)
    : NetworkMessage(kType, false)
    , m_attachment(attachment)
{
}

const MessageFields<AttachmentUpdatedEvent>& AttachmentUpdatedEvent::fields()
{
    using R = AttachmentUpdatedEvent;
    using client_server_protocol_impl::codecItem;
    // The field has the same codec and label as in the creation event, so the two messages differ
    // in their type and not in their content.
    static const MessageFields<R> fields({
        { &R::m_attachment, codecItem<AttachmentSerializer, Attachment>, "m_attachment" },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(AttachmentUpdatedEvent)

} // namespace client_server_protocol

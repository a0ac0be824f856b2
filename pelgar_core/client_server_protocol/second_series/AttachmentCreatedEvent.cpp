/*
 * Announces a new attachment by sending the whole record, which AttachmentSerializer encodes as a
 * single field.
 */
#include "AttachmentCreatedEvent.h"

#include "AttachmentSerializer.h"
#include "CodecItems.h"
#include "MessageFields.h"

namespace client_server_protocol {

AttachmentCreatedEvent::AttachmentCreatedEvent()
    : NetworkMessage(kType, true)
{
}

AttachmentCreatedEvent::AttachmentCreatedEvent(const Attachment& attachment)
    : NetworkMessage(kType, false)
    , m_attachment(attachment)
{
}

const MessageFields<AttachmentCreatedEvent>& AttachmentCreatedEvent::fields()
{
    using R = AttachmentCreatedEvent;
    using client_server_protocol_impl::codecItem;
    // The update event and the attachments response use the same serializer, so a change to the
    // record's encoding reaches all three messages.
    static const MessageFields<R> fields({
        { &R::m_attachment, codecItem<AttachmentSerializer, Attachment>, "m_attachment" },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(AttachmentCreatedEvent)

} // namespace client_server_protocol

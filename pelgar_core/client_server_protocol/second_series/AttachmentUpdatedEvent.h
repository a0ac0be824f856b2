#pragma once

#include "Attachment.h"
#include "NetworkMessage.h"

namespace client_server_protocol {

// An attachment record as it is after a change.
class AttachmentUpdatedEvent : public NetworkMessage {
    PELGAR_NETWORK_MESSAGE(AttachmentUpdatedEvent)

    AttachmentUpdatedEvent();
    explicit AttachmentUpdatedEvent(const Attachment& attachment);

    const Attachment& attachment() const { return m_attachment; }

private:
    Attachment m_attachment;
};

} // namespace client_server_protocol

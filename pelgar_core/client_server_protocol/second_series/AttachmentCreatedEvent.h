/*
 * Holds a complete copy of an attachment record for a creation notice.
 */
#pragma once

#include "Attachment.h"
#include "NetworkMessage.h"

namespace client_server_protocol {

// An attachment record that was created.
class AttachmentCreatedEvent : public NetworkMessage {
    PELGAR_NETWORK_MESSAGE(AttachmentCreatedEvent)

    AttachmentCreatedEvent();
    explicit AttachmentCreatedEvent(const Attachment& attachment);

    // The reference points into the event and must not outlive it.
    const Attachment& attachment() const { return m_attachment; }

private:
    Attachment m_attachment;
};

} // namespace client_server_protocol

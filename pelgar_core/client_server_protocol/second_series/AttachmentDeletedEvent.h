#pragma once

#include "NetworkMessage.h"

namespace client_server_protocol {

// The id of an attachment record that was deleted.
class AttachmentDeletedEvent : public NetworkMessage {
    PELGAR_NETWORK_MESSAGE(AttachmentDeletedEvent)

    AttachmentDeletedEvent();
    explicit AttachmentDeletedEvent(qint64 attachmentId);

    qint64 attachmentId() const { return m_attachmentId; }

private:
    qint64 m_attachmentId = 0;
};

} // namespace client_server_protocol

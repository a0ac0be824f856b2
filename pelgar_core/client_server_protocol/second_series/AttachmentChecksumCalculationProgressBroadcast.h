#pragma once

#include "NetworkMessage.h"

namespace client_server_protocol {

// How many bytes of an attachment's file the sending client has checksummed; relayed to
// the attachment's room.
class AttachmentChecksumCalculationProgressBroadcast : public NetworkMessage {
    PELGAR_NETWORK_MESSAGE(AttachmentChecksumCalculationProgressBroadcast)

    AttachmentChecksumCalculationProgressBroadcast();
    AttachmentChecksumCalculationProgressBroadcast(qint64 attachmentId, qint64 numberOfBytesDone);

    qint64 attachmentId() const { return m_attachmentId; }
    qint64 numberOfBytesDone() const { return m_numberOfBytesDone; }

private:
    qint64 m_attachmentId = 0;
    qint64 m_numberOfBytesDone = 0;
};

} // namespace client_server_protocol

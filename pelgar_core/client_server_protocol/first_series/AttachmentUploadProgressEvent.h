#pragma once

#include "NetworkMessage.h"

namespace client_server_protocol {

// How far the file of an attachment has come: bytes received while it uploads, or bytes
// checked while its checksum is verified.
class AttachmentUploadProgressEvent : public NetworkMessage {
    PELGAR_NETWORK_MESSAGE(AttachmentUploadProgressEvent)

    AttachmentUploadProgressEvent();
    AttachmentUploadProgressEvent(qint64 attachmentId, qint64 numberOfBytesDone);

    qint64 attachmentId() const { return m_attachmentId; }
    qint64 numberOfBytesDone() const { return m_numberOfBytesDone; }

private:
    qint64 m_attachmentId = 0;
    qint64 m_numberOfBytesDone = 0;
};

} // namespace client_server_protocol

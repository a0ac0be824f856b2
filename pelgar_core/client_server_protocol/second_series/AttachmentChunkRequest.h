#pragma once

#include "Request.h"

namespace client_server_protocol {

// Asks for up to a length of an attachment's stored file from an offset; 1024000 bytes
// when an older client leaves the length out.
class AttachmentChunkRequest : public Request {
    PELGAR_NETWORK_MESSAGE(AttachmentChunkRequest)

    AttachmentChunkRequest();

    qint64 attachmentId() const { return m_attachmentId; }
    qint64 dataChunkOffset() const { return m_dataChunkOffset; }
    qint32 dataChunkLength() const { return m_dataChunkLength; }

private:
    qint64 m_attachmentId = 0;
    qint64 m_dataChunkOffset = 0;
    qint32 m_dataChunkLength = 1024000;
};

} // namespace client_server_protocol

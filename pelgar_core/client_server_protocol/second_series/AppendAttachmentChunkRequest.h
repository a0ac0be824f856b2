#pragma once

#include "Request.h"

#include <QByteArray>

namespace client_server_protocol {

// The next chunk of an attachment's file, to be appended at the end of the stored part,
// which must be at the chunk's offset. The chunk prints by its size.
class AppendAttachmentChunkRequest : public Request {
    PELGAR_NETWORK_MESSAGE(AppendAttachmentChunkRequest)

    AppendAttachmentChunkRequest();

    qint64 attachmentId() const { return m_attachmentId; }
    qint64 chunkOffset() const { return m_chunkOffset; }
    QByteArray chunkData() const { return m_chunkData; }

private:
    qint64 m_attachmentId = 0;
    qint64 m_chunkOffset = 0;
    QByteArray m_chunkData;
};

} // namespace client_server_protocol

#pragma once

#include "Response.h"

#include <QByteArray>

namespace client_server_protocol {

// Bytes of an attachment's stored file from an offset; printed by their size.
class AttachmentChunkResponse : public Response {
    PELGAR_NETWORK_MESSAGE(AttachmentChunkResponse)

    AttachmentChunkResponse();
    AttachmentChunkResponse(
        qint32 requestId, const ResponseError& error, qint64 attachmentId, qint64 offset, const QByteArray& data);

    qint64 attachmentId() const { return m_attachmentId; }
    qint64 offset() const { return m_offset; }
    QByteArray data() const { return m_data; }

private:
    qint64 m_attachmentId = 0;
    qint64 m_offset = 0;
    QByteArray m_data;
};

} // namespace client_server_protocol

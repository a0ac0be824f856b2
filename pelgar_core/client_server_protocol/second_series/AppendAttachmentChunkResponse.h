#pragma once

#include "AppendAttachmentChunkError.h"
#include "Response.h"

namespace client_server_protocol {

// How appending a chunk ended. Its error item is always empty: the outcome travels as
// its own enumeration after the attachment id, Ok when an older peer leaves it out.
class AppendAttachmentChunkResponse : public Response {
    PELGAR_NETWORK_MESSAGE(AppendAttachmentChunkResponse)

    AppendAttachmentChunkResponse();
    AppendAttachmentChunkResponse(qint32 requestId, qint64 attachmentId, const AppendAttachmentChunkError& error);

    qint64 attachmentId() const { return m_attachmentId; }
    AppendAttachmentChunkError appendAttachmentChunkError() const { return m_error; }

private:
    qint64 m_attachmentId = 0;
    AppendAttachmentChunkError m_error = AppendAttachmentChunkError::Ok;
};

} // namespace client_server_protocol

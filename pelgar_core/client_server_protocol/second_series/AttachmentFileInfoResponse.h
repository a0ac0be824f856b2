#pragma once

#include "Response.h"

namespace client_server_protocol {

// Whether an attachment's file is in the store and how many of its bytes are stored.
// Travels without its error item.
class AttachmentFileInfoResponse : public Response {
    PELGAR_NETWORK_MESSAGE(AttachmentFileInfoResponse)

    AttachmentFileInfoResponse();
    AttachmentFileInfoResponse(
        qint32 requestId, qint64 attachmentId, bool isFileExistOnServer, qint64 uploadedPartSize);

    qint64 attachmentId() const { return m_attachmentId; }
    bool isFileExistOnServer() const { return m_isFileExistOnServer; }
    qint64 uploadedPartSize() const { return m_uploadedPartSize; }

private:
    qint64 m_attachmentId = 0;
    bool m_isFileExistOnServer = false;
    qint64 m_uploadedPartSize = 0;
};

} // namespace client_server_protocol

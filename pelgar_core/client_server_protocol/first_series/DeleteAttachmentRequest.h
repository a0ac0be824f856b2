/*
 * Declares a request whose only field of its own is the attachment id, fixed at construction or by
 * a read.
 */
#pragma once

#include "Request.h"

namespace client_server_protocol {

// Deletes an attachment.
class DeleteAttachmentRequest : public Request {
    PELGAR_NETWORK_MESSAGE(DeleteAttachmentRequest)

    DeleteAttachmentRequest();
    DeleteAttachmentRequest(qint32 requestId, qint64 attachmentId);

    qint64 attachmentId() const { return m_attachmentId; }

private:
    // Holds 0 until an id is given.
    qint64 m_attachmentId = 0;
};

} // namespace client_server_protocol

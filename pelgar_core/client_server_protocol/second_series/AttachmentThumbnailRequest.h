#pragma once

#include "Request.h"

namespace client_server_protocol {

// Asks for the thumbnail stored beside an attachment's file.
class AttachmentThumbnailRequest : public Request {
    PELGAR_NETWORK_MESSAGE(AttachmentThumbnailRequest)

    AttachmentThumbnailRequest();

    qint64 attachmentId() const { return m_attachmentId; }

private:
    qint64 m_attachmentId = 0;
};

} // namespace client_server_protocol

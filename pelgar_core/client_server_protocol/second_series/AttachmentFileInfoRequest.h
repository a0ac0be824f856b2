#pragma once

#include "Request.h"

namespace client_server_protocol {

// Asks whether an attachment's file is in the store and how much of it.
class AttachmentFileInfoRequest : public Request {
    PELGAR_NETWORK_MESSAGE(AttachmentFileInfoRequest)

    AttachmentFileInfoRequest();

    qint64 attachmentId() const { return m_attachmentId; }

private:
    qint64 m_attachmentId = 0;
};

} // namespace client_server_protocol

#pragma once

#include "Request.h"

#include <QByteArray>

namespace client_server_protocol {

// Sets the checksum of an attachment's file as the client computed it.
class SetAttachmentFileChecksumRequest : public Request {
    PELGAR_NETWORK_MESSAGE(SetAttachmentFileChecksumRequest)

    SetAttachmentFileChecksumRequest();

    qint64 attachmentId() const { return m_attachmentId; }
    QByteArray attachmentFileChecksum() const { return m_attachmentFileChecksum; }

private:
    qint64 m_attachmentId = 0;
    QByteArray m_attachmentFileChecksum;
};

} // namespace client_server_protocol

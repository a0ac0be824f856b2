#pragma once

#include "Request.h"

namespace client_server_protocol {

// Asks for the pages into which the server divides the attachments of one room. The page
// size counts only in a list of exactly three items; otherwise it is 10.
class AttachmentPagesRequest : public Request {
    PELGAR_NETWORK_MESSAGE(AttachmentPagesRequest)

    AttachmentPagesRequest();
    AttachmentPagesRequest(qint32 requestId, qint64 roomId, qint32 attachmentsPerPage);

    // The page size of a list without one.
    static constexpr qint32 kDefaultAttachmentsPerPage = 10;

    qint64 roomId() const { return m_roomId; }
    qint32 attachmentsPerPage() const { return m_attachmentsPerPage; }

private:
    qint64 m_roomId = 0;
    qint32 m_attachmentsPerPage = 0;
};

} // namespace client_server_protocol

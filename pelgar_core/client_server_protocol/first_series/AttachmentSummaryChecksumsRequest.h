#pragma once

#include "Request.h"

namespace client_server_protocol {

// Asks for one checksum over the attachments of each of the sender's rooms, formed page by
// page. The page size counts only in a list of exactly two items; otherwise it is 10.
class AttachmentSummaryChecksumsRequest : public Request {
    PELGAR_NETWORK_MESSAGE(AttachmentSummaryChecksumsRequest)

    AttachmentSummaryChecksumsRequest();
    AttachmentSummaryChecksumsRequest(qint32 requestId, qint32 attachmentsPerPage);

    // The page size of a list without one.
    static constexpr qint32 kDefaultAttachmentsPerPage = 10;

    qint32 attachmentsPerPage() const { return m_attachmentsPerPage; }

private:
    qint32 m_attachmentsPerPage = 0;
};

} // namespace client_server_protocol

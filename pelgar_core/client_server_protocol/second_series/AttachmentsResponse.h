#pragma once

#include "AttachmentSet.h"
#include "Response.h"

namespace client_server_protocol {

// The attachment records found for the requested ids. Travels without its error item.
class AttachmentsResponse : public Response {
    PELGAR_NETWORK_MESSAGE(AttachmentsResponse)

    AttachmentsResponse();
    AttachmentsResponse(qint32 requestId, const AttachmentSet& attachments);

    const AttachmentSet& attachments() const { return m_attachments; }

private:
    AttachmentSet m_attachments;
};

} // namespace client_server_protocol

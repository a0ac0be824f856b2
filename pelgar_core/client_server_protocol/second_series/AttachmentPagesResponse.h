#pragma once

#include "EntityPageList.h"
#include "Response.h"

namespace client_server_protocol {

// The pages of a room's attachments, each with its first and last id and checksum: the
// second step of a client's synchronisation. Travels without its error item.
class AttachmentPagesResponse : public Response {
    PELGAR_NETWORK_MESSAGE(AttachmentPagesResponse)

    AttachmentPagesResponse();
    AttachmentPagesResponse(qint32 requestId, qint64 roomId, const EntityPageList& attachmentPages);

    qint64 roomId() const { return m_roomId; }
    const EntityPageList& attachmentPages() const { return m_attachmentPages; }

private:
    qint64 m_roomId = 0;
    EntityPageList m_attachmentPages;
};

} // namespace client_server_protocol

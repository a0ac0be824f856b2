#pragma once

#include "EntityIdRange.h"
#include "Request.h"

namespace client_server_protocol {

// Asks for the last-modified instants of a room's attachments whose ids lie in a range. The
// range is taken as it comes, its ends unordered.
class AttachmentIdToLastModifiedRequest : public Request {
    PELGAR_NETWORK_MESSAGE(AttachmentIdToLastModifiedRequest)

    AttachmentIdToLastModifiedRequest();
    AttachmentIdToLastModifiedRequest(qint32 requestId, qint64 roomId, const EntityIdRange& attachmentIdRange);

    qint64 roomId() const { return m_roomId; }
    const EntityIdRange& attachmentIdRange() const { return m_attachmentIdRange; }

private:
    qint64 m_roomId = 0;
    EntityIdRange m_attachmentIdRange;
};

} // namespace client_server_protocol

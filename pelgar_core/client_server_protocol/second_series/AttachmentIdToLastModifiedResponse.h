#pragma once

#include "EntityIdRange.h"
#include "Response.h"

#include <QMap>

namespace client_server_protocol {

// The last-modification time of every attachment of a room whose id lies in the requested
// range, with the range: the third step of a client's synchronisation. Travels without its
// error item.
class AttachmentIdToLastModifiedResponse : public Response {
    PELGAR_NETWORK_MESSAGE(AttachmentIdToLastModifiedResponse)

    AttachmentIdToLastModifiedResponse();
    AttachmentIdToLastModifiedResponse(qint32 requestId, qint64 roomId, const EntityIdRange& requestedAttachmentIdRange,
        const QMap<qint64, qint64>& attachmentIdToLastModifiedMap);

    qint64 roomId() const { return m_roomId; }
    EntityIdRange requestedAttachmentIdRange() const { return m_requestedAttachmentIdRange; }
    const QMap<qint64, qint64>& attachmentIdToLastModifiedMap() const { return m_attachmentIdToLastModifiedMap; }

private:
    qint64 m_roomId = 0;
    EntityIdRange m_requestedAttachmentIdRange;
    QMap<qint64, qint64> m_attachmentIdToLastModifiedMap;
};

} // namespace client_server_protocol

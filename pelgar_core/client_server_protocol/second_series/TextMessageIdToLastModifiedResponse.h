#pragma once

#include "EntityIdRange.h"
#include "Response.h"

#include <QMap>

namespace client_server_protocol {

// The last-modification time of every message of a room whose id lies in the requested
// range, with the range: the third step of a client's synchronisation. Travels without its
// error item.
class TextMessageIdToLastModifiedResponse : public Response {
    PELGAR_NETWORK_MESSAGE(TextMessageIdToLastModifiedResponse)

    TextMessageIdToLastModifiedResponse();
    TextMessageIdToLastModifiedResponse(qint32 requestId, qint64 roomId,
        const EntityIdRange& requestedTextMessageIdRange, const QMap<qint64, qint64>& textMessageIdToLastModifiedMap);

    qint64 roomId() const { return m_roomId; }
    EntityIdRange requestedTextMessageIdRange() const { return m_requestedTextMessageIdRange; }
    const QMap<qint64, qint64>& textMessageIdToLastModifiedMap() const { return m_textMessageIdToLastModifiedMap; }

private:
    qint64 m_roomId = 0;
    EntityIdRange m_requestedTextMessageIdRange;
    QMap<qint64, qint64> m_textMessageIdToLastModifiedMap;
};

} // namespace client_server_protocol

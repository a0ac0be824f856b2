#pragma once

#include "EntityIdRange.h"
#include "Request.h"

namespace client_server_protocol {

// Asks for the last-modified instant of every text message of a room whose id lies in an
// inclusive range; a range read from the list is never null, in whatever order its ends come.
class TextMessageIdToLastModifiedRequest : public Request {
    PELGAR_NETWORK_MESSAGE(TextMessageIdToLastModifiedRequest)

    TextMessageIdToLastModifiedRequest();
    TextMessageIdToLastModifiedRequest(qint32 requestId, qint64 roomId, const EntityIdRange& textMessageIdRange);

    qint64 roomId() const { return m_roomId; }
    const EntityIdRange& textMessageIdRange() const { return m_textMessageIdRange; }

private:
    qint64 m_roomId = 0;
    EntityIdRange m_textMessageIdRange;
};

} // namespace client_server_protocol

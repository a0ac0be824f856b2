#pragma once

#include "Request.h"

namespace client_server_protocol {

// Pages through the text messages of a room, at the top level (parent 0) or in the discussion
// under one message, from a boundary message in one direction. Older clients send no parent
// and page the top level only.
class TextMessagesInRoomRequest : public Request {
    PELGAR_NETWORK_MESSAGE(TextMessagesInRoomRequest)

    enum Direction : qint32 {
        Previous = 0, // smaller ids than the boundary
        Next = 1, // greater ids
    };

    TextMessagesInRoomRequest();
    TextMessagesInRoomRequest(qint32 requestId, qint64 roomId, qint64 parentTextMessageId, qint64 boundaryTextMessageId,
        qint32 maxTextMessagesLimit, Direction direction);

    qint64 roomId() const { return m_roomId; }
    qint64 parentTextMessageId() const { return m_parentTextMessageId; }
    qint64 boundaryTextMessageId() const { return m_boundaryTextMessageId; }
    qint32 maxTextMessagesLimit() const { return m_maxTextMessagesLimit; }
    Direction direction() const { return m_direction; }

private:
    static const MessageFields<TextMessagesInRoomRequest>& fieldsWithoutParent();

    qint64 m_roomId = 0;
    qint64 m_parentTextMessageId = 0;
    qint64 m_boundaryTextMessageId = 0;
    qint32 m_maxTextMessagesLimit = 0;
    Direction m_direction = Previous;
};

} // namespace client_server_protocol

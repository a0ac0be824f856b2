#pragma once

#include "Request.h"

namespace client_server_protocol {

// Asks for the newest text messages of a room above a given id, at most so many.
class LatestTextMessagesInRoomRequest : public Request {
    PELGAR_NETWORK_MESSAGE(LatestTextMessagesInRoomRequest)

    LatestTextMessagesInRoomRequest();
    LatestTextMessagesInRoomRequest(
        qint32 requestId, qint64 roomId, qint64 greaterThanTextMessageId, qint32 maxTextMessagesLimit);

    qint64 roomId() const { return m_roomId; }
    qint64 greaterThanTextMessageId() const { return m_greaterThanTextMessageId; }
    qint32 maxTextMessagesLimit() const { return m_maxTextMessagesLimit; }

private:
    qint64 m_roomId = 0;
    qint64 m_greaterThanTextMessageId = 0;
    qint32 m_maxTextMessagesLimit = 0;
};

} // namespace client_server_protocol

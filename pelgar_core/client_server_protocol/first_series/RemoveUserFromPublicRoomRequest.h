#pragma once

#include "Request.h"

namespace client_server_protocol {

// Ends a user's membership of a public room. The user id travels before the room id.
class RemoveUserFromPublicRoomRequest : public Request {
    PELGAR_NETWORK_MESSAGE(RemoveUserFromPublicRoomRequest)

    RemoveUserFromPublicRoomRequest();
    RemoveUserFromPublicRoomRequest(qint32 requestId, qint64 userId, qint64 roomId);

    qint64 userId() const { return m_userId; }
    qint64 roomId() const { return m_roomId; }

private:
    qint64 m_userId = 0;
    qint64 m_roomId = 0;
};

} // namespace client_server_protocol

#pragma once

#include "Request.h"

namespace client_server_protocol {

// Makes a user a moderator of a public room, or withdraws that. The room id travels before the
// user id.
class SetPublicRoomModeratorRequest : public Request {
    PELGAR_NETWORK_MESSAGE(SetPublicRoomModeratorRequest)

    SetPublicRoomModeratorRequest();
    SetPublicRoomModeratorRequest(qint32 requestId, qint64 roomId, qint64 targetUserId, bool isModerator);

    qint64 roomId() const { return m_roomId; }
    qint64 targetUserId() const { return m_targetUserId; }
    bool isModerator() const { return m_isModerator; }

private:
    qint64 m_roomId = 0;
    qint64 m_targetUserId = 0;
    bool m_isModerator = false;
};

} // namespace client_server_protocol

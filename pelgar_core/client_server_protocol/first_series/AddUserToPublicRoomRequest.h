#pragma once

#include "Request.h"

namespace client_server_protocol {

// Makes a user a member of a public room. The user id travels before the room id.
class AddUserToPublicRoomRequest : public Request {
    PELGAR_NETWORK_MESSAGE(AddUserToPublicRoomRequest)

    AddUserToPublicRoomRequest();
    AddUserToPublicRoomRequest(qint32 requestId, qint64 userId, qint64 roomId);

    qint64 userId() const { return m_userId; }
    qint64 roomId() const { return m_roomId; }

private:
    qint64 m_userId = 0;
    qint64 m_roomId = 0;
};

} // namespace client_server_protocol

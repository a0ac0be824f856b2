#pragma once

#include "FlatSet.h"
#include "Request.h"

namespace client_server_protocol {

// Makes one user a member of several public rooms in one step.
class AddUserToPublicRoomsRequest : public Request {
    PELGAR_NETWORK_MESSAGE(AddUserToPublicRoomsRequest)

    AddUserToPublicRoomsRequest();
    AddUserToPublicRoomsRequest(qint32 requestId, qint64 userId, const FlatSet<qint64>& roomIds);

    qint64 userId() const { return m_userId; }
    const FlatSet<qint64>& roomIds() const { return m_roomIds; }

private:
    qint64 m_userId = 0;
    FlatSet<qint64> m_roomIds;
};

} // namespace client_server_protocol

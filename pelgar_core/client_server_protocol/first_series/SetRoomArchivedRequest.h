#pragma once

#include "Request.h"

namespace client_server_protocol {

// Archives a room, or takes it out of the archive, for the sender alone.
// Older clients send no flag; a list of any length but three clears it.
class SetRoomArchivedRequest : public Request {
    PELGAR_NETWORK_MESSAGE(SetRoomArchivedRequest)

    SetRoomArchivedRequest();
    SetRoomArchivedRequest(qint32 requestId, qint64 roomId, bool isRoomArchived);

    qint64 roomId() const { return m_roomId; }
    bool isRoomArchived() const { return m_isRoomArchived; }

private:
    qint64 m_roomId = 0;
    bool m_isRoomArchived = false;
};

} // namespace client_server_protocol

#pragma once

#include "Request.h"

#include <QString>

namespace client_server_protocol {

// Creates a public room under a new name with the members of an existing one and their
// settings.
class ClonePublicRoomRequest : public Request {
    PELGAR_NETWORK_MESSAGE(ClonePublicRoomRequest)

    ClonePublicRoomRequest();
    ClonePublicRoomRequest(qint32 requestId, qint64 roomIdToBeCloned, const QString& clonedRoomName);

    qint64 roomIdToBeCloned() const { return m_roomIdToBeCloned; }
    QString clonedRoomName() const { return m_clonedRoomName; }

private:
    qint64 m_roomIdToBeCloned = 0;
    QString m_clonedRoomName;
};

} // namespace client_server_protocol

/*
 * Carries the id of a public room and the name it is to get; a default-constructed request holds
 * room id 0 and a null name.
 */
#pragma once

#include "Request.h"

#include <QString>

namespace client_server_protocol {

// Renames a public room.
class RenamePublicRoomRequest : public Request {
    PELGAR_NETWORK_MESSAGE(RenamePublicRoomRequest)

    RenamePublicRoomRequest();
    RenamePublicRoomRequest(qint32 requestId, qint64 roomId, const QString& roomName);

    qint64 roomId() const { return m_roomId; }
    QString roomName() const { return m_roomName; }

private:
    qint64 m_roomId = 0;
    QString m_roomName;
};

} // namespace client_server_protocol

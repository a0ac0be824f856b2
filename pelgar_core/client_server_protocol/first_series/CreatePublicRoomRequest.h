#pragma once

#include "Request.h"

#include <QString>

namespace client_server_protocol {

// Creates a public room; the name is judged by whoever carries it out.
class CreatePublicRoomRequest : public Request {
    PELGAR_NETWORK_MESSAGE(CreatePublicRoomRequest)

    CreatePublicRoomRequest();
    CreatePublicRoomRequest(qint32 requestId, const QString& roomName);

    QString roomName() const { return m_roomName; }

private:
    QString m_roomName;
};

} // namespace client_server_protocol

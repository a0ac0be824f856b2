#pragma once

#include "Request.h"

#include <QByteArray>

namespace client_server_protocol {

// A frame of the sender's shared screen in a room, opaque to the server.
class SendScreenVideoFrameRequest : public Request {
    PELGAR_NETWORK_MESSAGE(SendScreenVideoFrameRequest)

    SendScreenVideoFrameRequest();

    qint64 roomId() const { return m_roomId; }
    QByteArray screenVideoFrameData() const { return m_screenVideoFrameData; }

private:
    qint64 m_roomId = 0;
    QByteArray m_screenVideoFrameData;
};

} // namespace client_server_protocol

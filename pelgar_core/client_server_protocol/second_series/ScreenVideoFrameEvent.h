#pragma once

#include "NetworkMessage.h"

#include <QByteArray>

namespace client_server_protocol {

// A frame of a shared screen passed on to the room's members. Copies share the frame's
// data.
class ScreenVideoFrameEvent : public NetworkMessage {
    PELGAR_NETWORK_MESSAGE(ScreenVideoFrameEvent)

    ScreenVideoFrameEvent();
    ScreenVideoFrameEvent(qint64 roomId, qint64 screenPublisherUserId, const QByteArray& screenVideoFrameData);

    qint64 roomId() const { return m_roomId; }
    qint64 screenPublisherUserId() const { return m_screenPublisherUserId; }
    QByteArray screenVideoFrameData() const { return m_screenVideoFrameData; }

private:
    qint64 m_roomId = 0;
    qint64 m_screenPublisherUserId = 0;
    QByteArray m_screenVideoFrameData;
};

} // namespace client_server_protocol

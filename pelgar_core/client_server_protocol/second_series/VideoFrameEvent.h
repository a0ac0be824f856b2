#pragma once

#include "NetworkMessage.h"
#include "PelgarVideoFrame.h"

namespace client_server_protocol {

// An encoded video frame passed on to a session. Copies share the frame's data.
class VideoFrameEvent : public NetworkMessage {
    PELGAR_NETWORK_MESSAGE(VideoFrameEvent)

    VideoFrameEvent();
    VideoFrameEvent(qint64 senderUserId, const PelgarVideoFrame& videoFrame);

    qint64 senderUserId() const { return m_senderUserId; }
    const PelgarVideoFrame& videoFrame() const { return m_videoFrame; }

private:
    qint64 m_senderUserId = 0;
    PelgarVideoFrame m_videoFrame;
};

} // namespace client_server_protocol

#pragma once

#include "NetworkMessage.h"
#include "SvcVideoFrame.h"

namespace client_server_protocol {

// A scalable video frame passed on to one session, with the layers its quality allows
// and the id that the session confirms it by. Copies share the frame's data.
class SvcVideoFrameEvent : public NetworkMessage {
    PELGAR_NETWORK_MESSAGE(SvcVideoFrameEvent)

    SvcVideoFrameEvent();
    SvcVideoFrameEvent(qint64 svcVideoFrameEventId, qint64 senderUserId, const SvcVideoFrame& svcVideoFrame);

    qint64 svcVideoFrameEventId() const { return m_svcVideoFrameEventId; }
    qint64 senderUserId() const { return m_senderUserId; }
    const SvcVideoFrame& svcVideoFrame() const { return m_svcVideoFrame; }

private:
    qint64 m_svcVideoFrameEventId = 0;
    qint64 m_senderUserId = 0;
    SvcVideoFrame m_svcVideoFrame;
};

} // namespace client_server_protocol

#pragma once

#include "PelgarVideoFrame.h"
#include "Request.h"

namespace client_server_protocol {

// An encoded video frame, to be passed on as it is to the sessions that receive the
// sender's camera.
class TransmitVideoFrameRequest : public Request {
    PELGAR_NETWORK_MESSAGE(TransmitVideoFrameRequest)

    TransmitVideoFrameRequest();

    const PelgarVideoFrame& videoFrame() const { return m_videoFrame; }

private:
    PelgarVideoFrame m_videoFrame;
};

} // namespace client_server_protocol

#pragma once

#include "Request.h"
#include "SvcVideoFrame.h"

namespace client_server_protocol {

// A frame of scalable video from the sender's camera, to be passed on to the sessions
// that receive its camera, each with the layers its quality allows.
class TransmitSvcVideoFrameRequest : public Request {
    PELGAR_NETWORK_MESSAGE(TransmitSvcVideoFrameRequest)

    TransmitSvcVideoFrameRequest();

    const SvcVideoFrame& svcVideoFrame() const { return m_svcVideoFrame; }

private:
    SvcVideoFrame m_svcVideoFrame;
};

} // namespace client_server_protocol

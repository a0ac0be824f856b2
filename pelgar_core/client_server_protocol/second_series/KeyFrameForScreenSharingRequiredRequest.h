#pragma once

#include "Request.h"

namespace client_server_protocol {

// Asks the user who shares a screen in a room for a key frame.
class KeyFrameForScreenSharingRequiredRequest : public Request {
    PELGAR_NETWORK_MESSAGE(KeyFrameForScreenSharingRequiredRequest)

    KeyFrameForScreenSharingRequiredRequest();

    qint64 roomId() const { return m_roomId; }
    qint64 screenPublisherUserId() const { return m_screenPublisherUserId; }

private:
    qint64 m_roomId = 0;
    qint64 m_screenPublisherUserId = 0;
};

} // namespace client_server_protocol

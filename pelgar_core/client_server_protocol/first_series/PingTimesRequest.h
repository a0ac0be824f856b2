#pragma once

#include "Request.h"

namespace client_server_protocol {

// Asks for at most this many of the latest ping times of each user session.
class PingTimesRequest : public Request {
    PELGAR_NETWORK_MESSAGE(PingTimesRequest)

    PingTimesRequest();
    PingTimesRequest(qint32 requestId, qint32 maxPingTimesCount);

    qint32 maxPingTimesCount() const { return m_maxPingTimesCount; }

private:
    qint32 m_maxPingTimesCount = 0;
};

} // namespace client_server_protocol

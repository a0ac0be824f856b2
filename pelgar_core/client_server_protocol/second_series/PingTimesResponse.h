#pragma once

#include "PingTimes.h"
#include "Response.h"

namespace client_server_protocol {

// The recent round-trip times of users' sessions, one entry per session, by user id.
// Travels without its error item.
class PingTimesResponse : public Response {
    PELGAR_NETWORK_MESSAGE(PingTimesResponse)

    PingTimesResponse();
    PingTimesResponse(qint32 requestId, const PingTimes& pingTimes);

    const PingTimes& pingTimes() const { return m_pingTimes; }

private:
    PingTimes m_pingTimes;
};

} // namespace client_server_protocol

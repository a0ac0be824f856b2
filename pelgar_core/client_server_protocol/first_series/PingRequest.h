/*
 * Pairs the sender's clock reading with the round trip time it measured for an earlier ping.
 */
#pragma once

#include "Request.h"

namespace client_server_protocol {

// A client's keep-alive, which also measures the round trip.
class PingRequest : public Request {
    PELGAR_NETWORK_MESSAGE(PingRequest)

    PingRequest();
    PingRequest(qint32 requestId, qint64 clientTimestampUtcInMillis, qint16 previousRoundTripTimeInMillis);

    qint64 clientTimestampUtcInMillis() const { return m_clientTimestampUtcInMillis; }
    qint16 previousRoundTripTimeInMillis() const { return m_previousRoundTripTimeInMillis; }

private:
    qint64 m_clientTimestampUtcInMillis = 0;
    // Holds at most 32767 milliseconds, so a longer time has to be limited before it is passed in.
    // Zero also results when the item is absent.
    qint16 m_previousRoundTripTimeInMillis = 0;
};

} // namespace client_server_protocol

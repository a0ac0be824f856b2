#pragma once

#include "Response.h"

namespace client_server_protocol {

// The answer to TransmitSvcVideoFrameRequest, with the server's UTC clock; it has no
// error item.
class TransmitSvcVideoFrameResponse : public Response {
    PELGAR_NETWORK_MESSAGE(TransmitSvcVideoFrameResponse)

    TransmitSvcVideoFrameResponse();
    TransmitSvcVideoFrameResponse(qint32 requestId, qint64 serverUtcTimestampInMillis);

    qint64 serverUtcTimestampInMillis() const { return m_serverUtcTimestampInMillis; }

private:
    qint64 m_serverUtcTimestampInMillis = 0;
};

} // namespace client_server_protocol

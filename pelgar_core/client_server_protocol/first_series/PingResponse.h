#pragma once

#include "Response.h"

namespace client_server_protocol {

// The answer to a ping: the client's timestamp back and the server's clock. It carries no
// error item, so an error response reaches the client as NoError.
class PingResponse : public Response {
    PELGAR_NETWORK_MESSAGE(PingResponse)

    PingResponse();
    PingResponse(qint32 requestId, const ResponseError& error);
    PingResponse(qint32 requestId, qint64 clientTimestampUtcInMillis, qint64 serverTimestampUtcInMillis);

    qint64 clientTimestampUtcInMillis() const { return m_clientTimestampUtcInMillis; }
    qint64 serverTimestampUtcInMillis() const { return m_serverTimestampUtcInMillis; }

private:
    qint64 m_clientTimestampUtcInMillis = 0;
    qint64 m_serverTimestampUtcInMillis = 0;
};

} // namespace client_server_protocol

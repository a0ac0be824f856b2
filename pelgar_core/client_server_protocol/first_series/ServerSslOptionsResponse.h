#pragma once

#include "Response.h"
#include "ServerSslOptions.h"

namespace client_server_protocol {

// The TLS options of the listener in force. Record bytes that do not decode fail the response; empty ones
// read as the null record.
class ServerSslOptionsResponse : public Response {
    PELGAR_NETWORK_MESSAGE(ServerSslOptionsResponse)

    ServerSslOptionsResponse();
    ServerSslOptionsResponse(qint32 requestId, const ResponseError& error, const ServerSslOptions& serverSslOptions);

    const ServerSslOptions& serverSslOptions() const { return m_serverSslOptions; }

private:
    ServerSslOptions m_serverSslOptions;
};

} // namespace client_server_protocol

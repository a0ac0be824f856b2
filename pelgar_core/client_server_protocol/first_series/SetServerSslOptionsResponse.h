#pragma once

#include "Response.h"

namespace client_server_protocol {

// The outcome of replacing the TLS options of the listener.
class SetServerSslOptionsResponse : public Response {
    PELGAR_NETWORK_MESSAGE(SetServerSslOptionsResponse)

    SetServerSslOptionsResponse();
    SetServerSslOptionsResponse(qint32 requestId, const ResponseError& error);
};

} // namespace client_server_protocol

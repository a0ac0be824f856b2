#pragma once

#include "Response.h"

namespace client_server_protocol {

// The outcome of replacing the SMTP server options.
class SetSmtpServerOptionsResponse : public Response {
    PELGAR_NETWORK_MESSAGE(SetSmtpServerOptionsResponse)

    SetSmtpServerOptionsResponse();
    SetSmtpServerOptionsResponse(qint32 requestId, const ResponseError& error);
};

} // namespace client_server_protocol

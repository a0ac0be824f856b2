#pragma once

#include "Request.h"

namespace client_server_protocol {

// Asks for the SMTP server options in force.
class SmtpServerOptionsRequest : public Request {
    PELGAR_NETWORK_MESSAGE(SmtpServerOptionsRequest)

    SmtpServerOptionsRequest();
    explicit SmtpServerOptionsRequest(qint32 requestId);
};

} // namespace client_server_protocol

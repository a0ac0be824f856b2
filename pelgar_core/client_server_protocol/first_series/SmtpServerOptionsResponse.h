#pragma once

#include "Response.h"
#include "SmtpServerOptions.h"

namespace client_server_protocol {

// The SMTP server options in force. Record bytes that do not decode fail the response; empty ones
// read as the null record.
class SmtpServerOptionsResponse : public Response {
    PELGAR_NETWORK_MESSAGE(SmtpServerOptionsResponse)

    SmtpServerOptionsResponse();
    SmtpServerOptionsResponse(qint32 requestId, const ResponseError& error, const SmtpServerOptions& smtpServerOptions);

    const SmtpServerOptions& smtpServerOptions() const { return m_smtpServerOptions; }

private:
    SmtpServerOptions m_smtpServerOptions;
};

} // namespace client_server_protocol

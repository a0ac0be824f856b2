#pragma once

#include "Request.h"
#include "SmtpServerOptions.h"

namespace client_server_protocol {

// Replaces the stored SMTP server options by the record it carries. Record bytes that do not decode
// fail the request; empty ones read as the null record. Its text has no null flag.
class SetSmtpServerOptionsRequest : public Request {
    PELGAR_NETWORK_MESSAGE(SetSmtpServerOptionsRequest)

    SetSmtpServerOptionsRequest();
    SetSmtpServerOptionsRequest(qint32 requestId, const SmtpServerOptions& smtpServerOptions);

    const SmtpServerOptions& smtpServerOptions() const { return m_smtpServerOptions; }

private:
    SmtpServerOptions m_smtpServerOptions;
};

} // namespace client_server_protocol

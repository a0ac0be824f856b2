#pragma once

#include "SmtpClientConfig.h"
#include "SmtpServerOptions.h"

namespace network_message_processor_impl {

// The client configuration of the administrators' SMTP options. Their implicit-TLS choice is
// honoured, so that a server that speaks only SMTPS works; unencrypted sessions never are, so
// that no password goes out in clear.
inline SmtpClientConfig smtpClientConfig(const SmtpServerOptions& options)
{
    return SmtpClientConfig(options.useSmtpsProtocol() ? SmtpClientConfig::Smtps : SmtpClientConfig::Smtp,
        options.smtpServerHost(), options.smtpServerPort(), options.userName(), options.password(), false);
}

} // namespace network_message_processor_impl

#pragma once

#include "Request.h"

#include <QString>

namespace client_server_protocol {

// Asks the server to send a test message to an address through its SMTP settings.
class SendTestEmailRequest : public Request {
    PELGAR_NETWORK_MESSAGE(SendTestEmailRequest)

    SendTestEmailRequest();

    QString recipientEmailAddress() const { return m_recipientEmailAddress; }

private:
    QString m_recipientEmailAddress;
};

} // namespace client_server_protocol

#pragma once

#include "Response.h"

#include <QString>

namespace client_server_protocol {

// How sending the test message ended: the SMTP client's error text, empty when it went out.
// It has no error item; the response's own error is always NoError.
class SendTestEmailResponse : public Response {
    PELGAR_NETWORK_MESSAGE(SendTestEmailResponse)

    SendTestEmailResponse();
    SendTestEmailResponse(qint32 requestId, const QString& errorText);

    QString errorText() const { return m_errorText; }

private:
    QString m_errorText;
};

} // namespace client_server_protocol

#pragma once

#include "Request.h"

#include <QString>

namespace client_server_protocol {

// Has a verification code sent to an e-mail address for the user name to be registered.
class SendEmailAddressVerificationCodeRequest : public Request {
    PELGAR_NETWORK_MESSAGE(SendEmailAddressVerificationCodeRequest)

    SendEmailAddressVerificationCodeRequest();
    SendEmailAddressVerificationCodeRequest(qint32 requestId, const QString& userName, const QString& emailAddress);

    QString userName() const { return m_userName; }
    QString emailAddress() const { return m_emailAddress; }

private:
    QString m_userName;
    QString m_emailAddress;
};

} // namespace client_server_protocol

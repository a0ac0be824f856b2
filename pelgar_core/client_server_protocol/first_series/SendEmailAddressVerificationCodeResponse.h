#pragma once

#include "Response.h"
#include "SendEmailAddressVerificationCodeError.h"

#include <QString>

namespace client_server_protocol {

// How the sending of a verification code ended, with a text that explains a failure. Travels
// without its error item; an undefined outcome reads as UnspecifiedError, and the response
// tells that it was undefined.
class SendEmailAddressVerificationCodeResponse : public Response {
    PELGAR_NETWORK_MESSAGE(SendEmailAddressVerificationCodeResponse)

    SendEmailAddressVerificationCodeResponse();
    SendEmailAddressVerificationCodeResponse(qint32 requestId,
        SendEmailAddressVerificationCodeError sendEmailAddressVerificationCodeError, const QString& errorString);

    SendEmailAddressVerificationCodeError sendEmailAddressVerificationCodeError() const
    {
        return m_sendEmailAddressVerificationCodeError;
    }
    // Whether the number read was undefined: sendEmailAddressVerificationCodeError() is then the fallback.
    bool isSendEmailAddressVerificationCodeErrorUndefined() const
    {
        return m_isSendEmailAddressVerificationCodeErrorUndefined;
    }
    QString errorString() const { return m_errorString; }

private:
    SendEmailAddressVerificationCodeError m_sendEmailAddressVerificationCodeError
        = SendEmailAddressVerificationCodeError::NoError;
    bool m_isSendEmailAddressVerificationCodeErrorUndefined = false;
    QString m_errorString;
};

} // namespace client_server_protocol

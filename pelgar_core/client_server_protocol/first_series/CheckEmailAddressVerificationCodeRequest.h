/*
 * Holds the three strings of a code check, which are set on construction or by reading a list and
 * have no setters.
 */
#pragma once

#include "Request.h"

#include <QString>

namespace client_server_protocol {

// Checks a code received by e-mail before the registration.
class CheckEmailAddressVerificationCodeRequest : public Request {
    // Declares kType, fields() and the reading and writing methods that the source file defines.
    PELGAR_NETWORK_MESSAGE(CheckEmailAddressVerificationCodeRequest)

    CheckEmailAddressVerificationCodeRequest();
    CheckEmailAddressVerificationCodeRequest(
        qint32 requestId, const QString& userName, const QString& emailAddress, const QString& verificationCode);

    QString userName() const { return m_userName; }
    QString emailAddress() const { return m_emailAddress; }
    // Gives the code in full, unlike the printed text, which shows its length.
    QString verificationCode() const { return m_verificationCode; }

private:
    QString m_userName;
    QString m_emailAddress;
    QString m_verificationCode;
};

} // namespace client_server_protocol

#pragma once

#include "Request.h"

#include <QString>

namespace client_server_protocol {

// Creates the sender's own account, with the e-mail address and its code where verification
// is required. The password is printed only as its length.
class UserSelfRegistrationRequest : public Request {
    PELGAR_NETWORK_MESSAGE(UserSelfRegistrationRequest)

    UserSelfRegistrationRequest();
    UserSelfRegistrationRequest(qint32 requestId, const QString& userName, const QString& password,
        const QString& emailAddress, const QString& verificationCode);

    QString userName() const { return m_userName; }
    QString password() const { return m_password; }
    QString emailAddress() const { return m_emailAddress; }
    QString verificationCode() const { return m_verificationCode; }

private:
    QString m_userName;
    QString m_password;
    QString m_emailAddress;
    QString m_verificationCode;
};

} // namespace client_server_protocol

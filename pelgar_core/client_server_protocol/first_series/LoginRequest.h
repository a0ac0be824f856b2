#pragma once

#include "ClientType.h"
#include "Request.h"

#include <QString>

namespace client_server_protocol {

// Logs a user in, from a client before any login or from the web API. The password is
// never printed.
class LoginRequest : public Request {
    PELGAR_NETWORK_MESSAGE(LoginRequest)

    LoginRequest();
    LoginRequest(qint32 requestId, const QString& userName, const QString& password, ClientType clientType,
        const QString& clientDeviceToken, bool isClientSignedByProductionCertificate);

    QString userName() const { return m_userName; }
    QString password() const { return m_password; }
    ClientType clientType() const { return m_clientType; }
    QString clientDeviceToken() const { return m_clientDeviceToken; }
    bool isClientSignedByProductionCertificate() const { return m_isClientSignedByProductionCertificate; }

private:
    QString m_userName;
    QString m_password;
    ClientType m_clientType = ClientType::Unknown;
    QString m_clientDeviceToken;
    bool m_isClientSignedByProductionCertificate = false;
};

} // namespace client_server_protocol

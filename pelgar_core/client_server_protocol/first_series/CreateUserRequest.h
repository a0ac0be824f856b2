#pragma once

#include "Request.h"
#include "UserProperties.h"

#include <QString>

namespace client_server_protocol {

// Creates a user account. Older clients send no profile fields. The password travels in
// plain text and prints as its length only.
class CreateUserRequest : public Request {
    PELGAR_NETWORK_MESSAGE(CreateUserRequest)

    CreateUserRequest();
    CreateUserRequest(
        qint32 requestId, const QString& userName, const QString& password, const UserProperties& userProperties);

    QString userName() const { return m_userName; }
    QString password() const { return m_password; }
    const UserProperties& userProperties() const { return m_userProperties; }

private:
    QString m_userName;
    QString m_password;
    UserProperties m_userProperties;
};

} // namespace client_server_protocol

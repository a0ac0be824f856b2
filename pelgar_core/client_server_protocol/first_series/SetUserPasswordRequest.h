#pragma once

#include "Request.h"

#include <QString>

namespace client_server_protocol {

// Changes the password of a user account. Both passwords travel in plain text and print as
// their lengths only.
class SetUserPasswordRequest : public Request {
    PELGAR_NETWORK_MESSAGE(SetUserPasswordRequest)

    SetUserPasswordRequest();
    SetUserPasswordRequest(qint32 requestId, qint64 userId, const QString& currentPassword, const QString& newPassword);

    qint64 userId() const { return m_userId; }
    QString currentPassword() const { return m_currentPassword; }
    QString newPassword() const { return m_newPassword; }

private:
    qint64 m_userId = 0;
    QString m_currentPassword;
    QString m_newPassword;
};

} // namespace client_server_protocol

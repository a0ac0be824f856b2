/*
 * Declares a request whose values are set by the full constructor and then only read through
 * getters, as it has no setters.
 */
#pragma once

#include "Request.h"

#include <QString>

namespace client_server_protocol {

// Renames a user account.
class SetUserNameRequest : public Request {
    PELGAR_NETWORK_MESSAGE(SetUserNameRequest)

    SetUserNameRequest();
    SetUserNameRequest(qint32 requestId, qint64 userId, const QString& userName);

    qint64 userId() const { return m_userId; }
    QString userName() const { return m_userName; }

private:
    // Stays 0 in a default-built request.
    qint64 m_userId = 0;
    QString m_userName;
};

} // namespace client_server_protocol

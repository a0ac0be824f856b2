#pragma once

#include "Request.h"

#include <QString>

namespace client_server_protocol {

// Asks whether a user name can still be taken.
class IsUserNameAvailableRequest : public Request {
    PELGAR_NETWORK_MESSAGE(IsUserNameAvailableRequest)

    IsUserNameAvailableRequest();
    IsUserNameAvailableRequest(qint32 requestId, const QString& userName);

    QString userName() const { return m_userName; }

private:
    QString m_userName;
};

} // namespace client_server_protocol

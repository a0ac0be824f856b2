#pragma once

#include "Request.h"

#include <QByteArray>

namespace client_server_protocol {

// Ends the session of the given session id hash.
class DeleteUserSessionRequest : public Request {
    PELGAR_NETWORK_MESSAGE(DeleteUserSessionRequest)

    DeleteUserSessionRequest();

    QByteArray userSessionIdHash() const { return m_userSessionIdHash; }

private:
    QByteArray m_userSessionIdHash;
};

} // namespace client_server_protocol

#pragma once

#include "Request.h"

namespace client_server_protocol {

// Asks for the sessions of one user.
class UserSessionInfosRequest : public Request {
    PELGAR_NETWORK_MESSAGE(UserSessionInfosRequest)

    UserSessionInfosRequest();

    qint64 userId() const { return m_userId; }

private:
    qint64 m_userId = 0;
};

} // namespace client_server_protocol

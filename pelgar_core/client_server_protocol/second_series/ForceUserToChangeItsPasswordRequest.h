#pragma once

#include "Request.h"

namespace client_server_protocol {

// An administrator gives a user a temporary password that the user must change.
class ForceUserToChangeItsPasswordRequest : public Request {
    PELGAR_NETWORK_MESSAGE(ForceUserToChangeItsPasswordRequest)

    ForceUserToChangeItsPasswordRequest();

    qint64 userId() const { return m_userId; }

private:
    qint64 m_userId = 0;
};

} // namespace client_server_protocol

#pragma once

#include "Request.h"
#include "UserStatus.h"

namespace client_server_protocol {

// Activates a user account, suspends it or starts its deletion. An undefined status reads as
// Suspended, and the request says so.
class SetUserStatusRequest : public Request {
    PELGAR_NETWORK_MESSAGE(SetUserStatusRequest)

    SetUserStatusRequest();
    SetUserStatusRequest(qint32 requestId, qint64 userId, UserStatus userStatus);

    qint64 userId() const { return m_userId; }
    UserStatus userStatus() const { return m_userStatus; }
    bool isUserStatusUndefined() const { return m_isUserStatusUndefined; }

private:
    qint64 m_userId = 0;
    UserStatus m_userStatus = UserStatus::Active;
    bool m_isUserStatusUndefined = false;
};

} // namespace client_server_protocol

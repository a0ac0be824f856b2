#pragma once

#include "Request.h"

namespace client_server_protocol {

// Grants a user account administrator rights, or withdraws them.
class SetUserAdminRoleRequest : public Request {
    PELGAR_NETWORK_MESSAGE(SetUserAdminRoleRequest)

    SetUserAdminRoleRequest();
    SetUserAdminRoleRequest(qint32 requestId, qint64 userId, bool isAdmin);

    qint64 userId() const { return m_userId; }
    bool isAdmin() const { return m_isAdmin; }

private:
    qint64 m_userId = 0;
    bool m_isAdmin = false;
};

} // namespace client_server_protocol

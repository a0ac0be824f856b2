/*
 * Declares a reply that owns its list of sessions and echoes the user id, so the list can be
 * matched to its user without the request.
 */
#pragma once

#include "Response.h"
#include "UserSessionInfoSerializer.h"

namespace client_server_protocol {

// The sessions of one user; printed by their count.
class UserSessionInfosResponse : public Response {
    PELGAR_NETWORK_MESSAGE(UserSessionInfosResponse)

    UserSessionInfosResponse();
    UserSessionInfosResponse(
        qint32 requestId, const ResponseError& error, qint64 userId, const UserSessionInfoList& userSessionInfos);

    qint64 userId() const { return m_userId; }
    // Refers to the reply's own list; copy it if it is needed after the reply is gone.
    const UserSessionInfoList& userSessionInfos() const { return m_userSessionInfos; }

private:
    qint64 m_userId = 0;
    UserSessionInfoList m_userSessionInfos;
};

} // namespace client_server_protocol

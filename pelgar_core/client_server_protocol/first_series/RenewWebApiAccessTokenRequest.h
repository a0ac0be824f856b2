#pragma once

#include "Request.h"

namespace client_server_protocol {

// Asks for a new access token of the web API for a user, valid until the given instant
// (milliseconds since 1970 UTC).
class RenewWebApiAccessTokenRequest : public Request {
    PELGAR_NETWORK_MESSAGE(RenewWebApiAccessTokenRequest)

    RenewWebApiAccessTokenRequest();
    RenewWebApiAccessTokenRequest(qint32 requestId, qint64 targetUserId, qint64 expireUtcInMillis);

    qint64 targetUserId() const { return m_targetUserId; }
    qint64 expireUtcInMillis() const { return m_expireUtcInMillis; }

private:
    qint64 m_targetUserId = 0;
    qint64 m_expireUtcInMillis = 0;
};

} // namespace client_server_protocol

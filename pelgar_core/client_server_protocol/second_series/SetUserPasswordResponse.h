#pragma once

#include "Response.h"

namespace client_server_protocol {

// The outcome of changing a user's password.
class SetUserPasswordResponse : public Response {
    PELGAR_NETWORK_MESSAGE(SetUserPasswordResponse)

    SetUserPasswordResponse();
    SetUserPasswordResponse(qint32 requestId, const ResponseError& error, qint64 userId);

    qint64 userId() const { return m_userId; }

private:
    qint64 m_userId = 0;
};

} // namespace client_server_protocol

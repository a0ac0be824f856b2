#pragma once

#include "Request.h"

namespace client_server_protocol {

// Asks for one user's picture unless the copy the client holds, last modified at the time
// given, is current.
class UserPictureRequest : public Request {
    PELGAR_NETWORK_MESSAGE(UserPictureRequest)

    UserPictureRequest();
    UserPictureRequest(qint32 requestId, qint64 userId, qint64 userPictureLastModifiedUtcMillis);

    qint64 userId() const { return m_userId; }
    qint64 userPictureLastModifiedUtcMillis() const { return m_userPictureLastModifiedUtcMillis; }

private:
    qint64 m_userId = 0;
    qint64 m_userPictureLastModifiedUtcMillis = 0;
};

} // namespace client_server_protocol

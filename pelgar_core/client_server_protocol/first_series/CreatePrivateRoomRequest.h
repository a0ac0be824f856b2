#pragma once

#include "Request.h"

namespace client_server_protocol {

// Opens a private room between the sender and another user.
class CreatePrivateRoomRequest : public Request {
    PELGAR_NETWORK_MESSAGE(CreatePrivateRoomRequest)

    CreatePrivateRoomRequest();
    CreatePrivateRoomRequest(qint32 requestId, qint64 userId);

    qint64 userId() const { return m_userId; }

private:
    qint64 m_userId = 0;
};

} // namespace client_server_protocol

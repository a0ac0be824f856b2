#pragma once

#include "Request.h"

namespace client_server_protocol {

// Declines an invitation into a room; part of the vocabulary, not handled by the
// server.
class DeclineInviteRequest : public Request {
    PELGAR_NETWORK_MESSAGE(DeclineInviteRequest)

    DeclineInviteRequest();

    qint64 roomId() const { return m_roomId; }
    qint64 senderUserId() const { return m_senderUserId; }

private:
    qint64 m_roomId = 0;
    qint64 m_senderUserId = 0;
};

} // namespace client_server_protocol

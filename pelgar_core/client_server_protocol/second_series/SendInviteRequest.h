#pragma once

#include "Request.h"

namespace client_server_protocol {

// Invites a user into a room; part of the vocabulary, not handled by the server.
class SendInviteRequest : public Request {
    PELGAR_NETWORK_MESSAGE(SendInviteRequest)

    SendInviteRequest();

    qint64 roomId() const { return m_roomId; }
    qint64 recipientUserId() const { return m_recipientUserId; }

private:
    qint64 m_roomId = 0;
    qint64 m_recipientUserId = 0;
};

} // namespace client_server_protocol

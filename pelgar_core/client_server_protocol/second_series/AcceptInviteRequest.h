#pragma once

#include "Request.h"

namespace client_server_protocol {

// Accepts an invitation into a room; part of the vocabulary, not handled by the
// server.
class AcceptInviteRequest : public Request {
    PELGAR_NETWORK_MESSAGE(AcceptInviteRequest)

    AcceptInviteRequest();

    qint64 roomId() const { return m_roomId; }
    qint64 senderUserId() const { return m_senderUserId; }

private:
    qint64 m_roomId = 0;
    qint64 m_senderUserId = 0;
};

} // namespace client_server_protocol

/*
 * Carries a room id and a set of user ids; userIds() returns a reference into the request, so it
 * must not outlive the request.
 */
#pragma once

#include "FlatSet.h"
#include "Request.h"

namespace client_server_protocol {

// Nudges users in a room.
class SendNudgeRequest : public Request {
    PELGAR_NETWORK_MESSAGE(SendNudgeRequest)

    SendNudgeRequest();
    SendNudgeRequest(qint32 requestId, qint64 roomId, const FlatSet<qint64>& userIds);

    qint64 roomId() const { return m_roomId; }
    const FlatSet<qint64>& userIds() const { return m_userIds; }

private:
    qint64 m_roomId = 0;
    FlatSet<qint64> m_userIds;
};

} // namespace client_server_protocol

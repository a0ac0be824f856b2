#pragma once

#include "FlatSet.h"
#include "Request.h"

namespace client_server_protocol {

// The users whom the sender allows to control the screen it shares in a room; the ids
// read as a set.
class SetRemoteControlEnabledRequest : public Request {
    PELGAR_NETWORK_MESSAGE(SetRemoteControlEnabledRequest)

    SetRemoteControlEnabledRequest();

    qint64 roomId() const { return m_roomId; }
    const FlatSet<qint64>& enabledUserIds() const { return m_enabledUserIds; }

private:
    qint64 m_roomId = -1;
    FlatSet<qint64> m_enabledUserIds;
};

} // namespace client_server_protocol

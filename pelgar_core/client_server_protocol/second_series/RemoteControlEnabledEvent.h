/*
 * Declares an event whose three values are set together by its constructor and read through
 * getters.
 */
#pragma once

#include "FlatSet.h"
#include "NetworkMessage.h"

namespace client_server_protocol {

// Who allows whom to control the screen shared in a room.
class RemoteControlEnabledEvent : public NetworkMessage {
    PELGAR_NETWORK_MESSAGE(RemoteControlEnabledEvent)

    RemoteControlEnabledEvent();
    RemoteControlEnabledEvent(qint64 allowerUserId, qint64 roomId, const FlatSet<qint64>& enabledUserIds);

    qint64 allowerUserId() const { return m_allowerUserId; }
    qint64 roomId() const { return m_roomId; }
    // The reference points into the event, so it must not be used after the event is gone.
    const FlatSet<qint64>& enabledUserIds() const { return m_enabledUserIds; }

private:
    // Both ids stay at -1 in a default-constructed event, which is also null.
    qint64 m_allowerUserId = -1;
    qint64 m_roomId = -1;
    FlatSet<qint64> m_enabledUserIds;
};

} // namespace client_server_protocol

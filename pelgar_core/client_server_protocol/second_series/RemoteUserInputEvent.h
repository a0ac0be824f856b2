#pragma once

#include "NetworkMessage.h"

#include <QByteArray>

namespace client_server_protocol {

// One input event from a controlling user for the user whose screen it controls, in the
// clients' own encoding; relayed unread and printed by its size.
class RemoteUserInputEvent : public NetworkMessage {
    PELGAR_NETWORK_MESSAGE(RemoteUserInputEvent)

    RemoteUserInputEvent();

    qint64 roomId() const { return m_roomId; }
    qint64 masterUserId() const { return m_masterUserId; }
    qint64 slaveUserId() const { return m_slaveUserId; }
    QByteArray eventData() const { return m_eventData; }

private:
    qint64 m_roomId = -1;
    qint64 m_masterUserId = -1;
    qint64 m_slaveUserId = -1;
    QByteArray m_eventData;
};

} // namespace client_server_protocol

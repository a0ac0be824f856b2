#pragma once

#include "NetworkMessage.h"

#include <QByteArray>

namespace client_server_protocol {

// Tells the caller's session that the callee answered.
class CallAcceptedEvent : public NetworkMessage {
    PELGAR_NETWORK_MESSAGE(CallAcceptedEvent)

    CallAcceptedEvent();
    CallAcceptedEvent(const QByteArray& callId);

    QByteArray callId() const { return m_callId; }

private:
    QByteArray m_callId;
};

} // namespace client_server_protocol

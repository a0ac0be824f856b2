#pragma once

#include "CallEndReason.h"
#include "NetworkMessage.h"

#include <QByteArray>

namespace client_server_protocol {

// Ends a call or the ringing of one session. An undefined reason reads as Failed, and
// the event tells that it was undefined.
class CallEndedEvent : public NetworkMessage {
    PELGAR_NETWORK_MESSAGE(CallEndedEvent)

    CallEndedEvent();
    CallEndedEvent(const QByteArray& callId, CallEndReason reason);

    QByteArray callId() const { return m_callId; }
    CallEndReason reason() const { return m_reason; }
    // Whether the number read was undefined: reason() is then the fallback.
    bool isReasonUndefined() const { return m_isReasonUndefined; }

private:
    QByteArray m_callId;
    CallEndReason m_reason;
    bool m_isReasonUndefined = false;
};

} // namespace client_server_protocol

/*
 * Declares a ringing event whose values are set at construction or through its field table, as it
 * has getters but no setters.
 */
#pragma once

#include "NetworkMessage.h"

#include <QByteArray>

namespace client_server_protocol {

// Rings one session of the callee.
class IncomingCallEvent : public NetworkMessage {
    PELGAR_NETWORK_MESSAGE(IncomingCallEvent)

    IncomingCallEvent();
    // Room and caller have the same type, so swapped arguments still compile.
    IncomingCallEvent(const QByteArray& callId, qint64 roomId, qint64 callerUserId);

    QByteArray callId() const { return m_callId; }
    qint64 roomId() const { return m_roomId; }
    qint64 callerUserId() const { return m_callerUserId; }

private:
    QByteArray m_callId;
    qint64 m_roomId = 0;
    qint64 m_callerUserId = 0;
};

} // namespace client_server_protocol

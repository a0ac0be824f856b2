/*
 * Builds the event that rings a callee and lists its call id, room and caller in one shared field
 * table. The default constructor gives the base the flag true, the one with values gives false.
 */
#include "IncomingCallEvent.h"

#include "MessageFields.h"

namespace client_server_protocol {

IncomingCallEvent::IncomingCallEvent()
    : NetworkMessage(kType, true)
{
}

IncomingCallEvent::IncomingCallEvent(const QByteArray& callId, qint64 roomId, qint64 callerUserId)
    : NetworkMessage(kType, false)
    , m_callId(callId)
    , m_roomId(roomId)
    , m_callerUserId(callerUserId)
{
}

const MessageFields<IncomingCallEvent>& IncomingCallEvent::fields()
{
    using R = IncomingCallEvent;
    // The call id holds arbitrary bytes and is printed in hexadecimal.
    static const MessageFields<R> fields({
        { &R::m_callId, arg_item::ByteArray, "m_callId", field_text::hex },
        { &R::m_roomId, arg_item::Int64, "m_roomId" },
        { &R::m_callerUserId, arg_item::Int64, "m_callerUserId" },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(IncomingCallEvent)

} // namespace client_server_protocol

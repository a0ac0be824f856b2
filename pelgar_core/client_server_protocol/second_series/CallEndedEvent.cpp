/*
 * Defines the event that ends a call, with the call id and a reason.
 */
#include "CallEndedEvent.h"

#include "MessageFields.h"

namespace client_server_protocol {

CallEndedEvent::CallEndedEvent()
    : NetworkMessage(kType, true)
{
}

CallEndedEvent::CallEndedEvent(const QByteArray& callId, CallEndReason reason)
    : NetworkMessage(kType, false)
    , m_callId(callId)
    , m_reason(reason)
{
}

const MessageFields<CallEndedEvent>& CallEndedEvent::fields()
{
    using R = CallEndedEvent;
    // Reason travels as an 8-bit item although the enumeration is 32 bits wide, so its values must
    // stay within -128 to 127. Reading 7 gives Failed with the flag set.
    static const MessageFields<R> fields({
        { &R::m_callId, arg_item::ByteArray, "m_callId", field_text::hex },
        { &R::m_reason, arg_item::Int8, "m_reason", field::undefinedFlag(&R::m_isReasonUndefined) },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(CallEndedEvent)

} // namespace client_server_protocol

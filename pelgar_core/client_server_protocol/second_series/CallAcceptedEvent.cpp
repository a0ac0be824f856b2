/*
 * Defines an event whose only content is the id of the accepted call.
 */
#include "CallAcceptedEvent.h"

#include "MessageFields.h"

namespace client_server_protocol {

CallAcceptedEvent::CallAcceptedEvent()
    : NetworkMessage(kType, true)
{
}

CallAcceptedEvent::CallAcceptedEvent(const QByteArray& callId)
    : NetworkMessage(kType, false)
    , m_callId(callId)
{
}

const MessageFields<CallAcceptedEvent>& CallAcceptedEvent::fields()
{
    using R = CallAcceptedEvent;
    // The id is a raw byte array, so its text form is hex; the bytes in the message are a separate
    // matter, set by the ByteArray item.
    static const MessageFields<R> fields({
        { &R::m_callId, arg_item::ByteArray, "m_callId", field_text::hex },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(CallAcceptedEvent)

} // namespace client_server_protocol

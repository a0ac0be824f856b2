/*
 * Builds the event that carries an explanation to a client, and describes that text as its one
 * item.
 */
#include "ServerErrorEvent.h"

#include "MessageFields.h"

namespace client_server_protocol {

ServerErrorEvent::ServerErrorEvent()
    : NetworkMessage(kType, true)
{
}

// Takes no request id, so the receiver cannot match the event to a request by id.
ServerErrorEvent::ServerErrorEvent(const QString& explanation)
    : NetworkMessage(kType, false)
    , m_explanation(explanation)
{
}

const MessageFields<ServerErrorEvent>& ServerErrorEvent::fields()
{
    using R = ServerErrorEvent;
    static const MessageFields<R> fields({
        { &R::m_explanation, arg_item::String, "m_explanation" },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(ServerErrorEvent)

} // namespace client_server_protocol

/*
 * Announces new SSL options by sending the whole record as one byte array item, converted by
 * OptionRecordItem.
 */
#include "ServerSslOptionsChangedEvent.h"

#include "MessageFields.h"
#include "ServerAdministrationItems.h"

namespace client_server_protocol {

// The base flag is true here and false in the constructor that takes options, which sets a
// default-built event apart.
ServerSslOptionsChangedEvent::ServerSslOptionsChangedEvent()
    : NetworkMessage(kType, true)
{
}

ServerSslOptionsChangedEvent::ServerSslOptionsChangedEvent(const ServerSslOptions& serverSslOptions)
    : NetworkMessage(kType, false)
    , m_serverSslOptions(serverSslOptions)
{
}

const MessageFields<ServerSslOptionsChangedEvent>& ServerSslOptionsChangedEvent::fields()
{
    using R = ServerSslOptionsChangedEvent;
    // Non-empty bytes that read as a null record fail the event.
    static const MessageFields<R> fields({
        { &R::m_serverSslOptions, client_server_protocol_impl::OptionRecordItem<ServerSslOptions> {},
            "m_serverSslOptions.toString()" },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(ServerSslOptionsChangedEvent)

} // namespace client_server_protocol

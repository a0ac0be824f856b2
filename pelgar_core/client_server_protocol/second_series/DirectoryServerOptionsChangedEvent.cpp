/*
 * Defines the event that carries the directory server options after a change. The whole record
 * travels, not just the options that differ, so a receiver can replace its copy. The default
 * constructor leaves the record at its defaults until the fields are filled.
 */
#include "DirectoryServerOptionsChangedEvent.h"

#include "MessageFields.h"
#include "ServerAdministrationItems.h"

namespace client_server_protocol {

DirectoryServerOptionsChangedEvent::DirectoryServerOptionsChangedEvent()
    : NetworkMessage(kType, true)
{
}

DirectoryServerOptionsChangedEvent::DirectoryServerOptionsChangedEvent(
    const DirectoryServerOptions& directoryServerOptions)
    : NetworkMessage(kType, false)
    , m_directoryServerOptions(directoryServerOptions)
{
}

const MessageFields<DirectoryServerOptionsChangedEvent>& DirectoryServerOptionsChangedEvent::fields()
{
    using R = DirectoryServerOptionsChangedEvent;
    // OptionRecordItem is the same item the options response uses, so both messages encode the
    // record alike.
    static const MessageFields<R> fields({
        { &R::m_directoryServerOptions, client_server_protocol_impl::OptionRecordItem<DirectoryServerOptions> {},
            "m_directoryServerOptions.toString()" },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(DirectoryServerOptionsChangedEvent)

} // namespace client_server_protocol

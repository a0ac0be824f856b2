/*
 * Declares a message that holds its own copy of one options record.
 */
#pragma once

#include "DirectoryServerOptions.h"
#include "NetworkMessage.h"

namespace client_server_protocol {

// The stored DirectoryServerOptions record has changed.
class DirectoryServerOptionsChangedEvent : public NetworkMessage {
    PELGAR_NETWORK_MESSAGE(DirectoryServerOptionsChangedEvent)

    DirectoryServerOptionsChangedEvent();
    // Not explicit, so a DirectoryServerOptions converts to this event where one is expected.
    DirectoryServerOptionsChangedEvent(const DirectoryServerOptions& directoryServerOptions);

    // The reference is valid only as long as the event.
    const DirectoryServerOptions& directoryServerOptions() const { return m_directoryServerOptions; }

private:
    DirectoryServerOptions m_directoryServerOptions;
};

} // namespace client_server_protocol

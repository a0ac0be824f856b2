/*
 * Declares an event that brings the changed options along, so a receiver can take them from the
 * message itself.
 */
#pragma once

#include "NetworkMessage.h"
#include "ServerSslOptions.h"

namespace client_server_protocol {

// The stored ServerSslOptions record has changed.
class ServerSslOptionsChangedEvent : public NetworkMessage {
    PELGAR_NETWORK_MESSAGE(ServerSslOptionsChangedEvent)

    ServerSslOptionsChangedEvent();
    // Not explicit, so a ServerSslOptions converts to this event implicitly.
    ServerSslOptionsChangedEvent(const ServerSslOptions& serverSslOptions);

    const ServerSslOptions& serverSslOptions() const { return m_serverSslOptions; }

private:
    ServerSslOptions m_serverSslOptions;
};

} // namespace client_server_protocol

#pragma once

#include "GlobalPermissions.h"
#include "NetworkMessage.h"

namespace client_server_protocol {

// The basic global permissions of the server, after a change.
class BasicGlobalPermissionsChangedEvent : public NetworkMessage {
    PELGAR_NETWORK_MESSAGE(BasicGlobalPermissionsChangedEvent)

    BasicGlobalPermissionsChangedEvent();
    explicit BasicGlobalPermissionsChangedEvent(const GlobalPermissions& basicGlobalPermissions);

    const GlobalPermissions& basicGlobalPermissions() const { return m_basicGlobalPermissions; }

private:
    GlobalPermissions m_basicGlobalPermissions;
};

} // namespace client_server_protocol

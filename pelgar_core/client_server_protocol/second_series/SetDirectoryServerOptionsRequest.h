#pragma once

#include "DirectoryServerOptions.h"
#include "Request.h"

namespace client_server_protocol {

// Replaces the directory server options; the administrator password inside them is
// stored only when m_changeAdminPassword is set.
class SetDirectoryServerOptionsRequest : public Request {
    PELGAR_NETWORK_MESSAGE(SetDirectoryServerOptionsRequest)

    SetDirectoryServerOptionsRequest();

    const DirectoryServerOptions& directoryServerOptions() const { return m_directoryServerOptions; }
    bool changeAdminPassword() const { return m_changeAdminPassword; }

private:
    DirectoryServerOptions m_directoryServerOptions;
    bool m_changeAdminPassword = false;
};

} // namespace client_server_protocol

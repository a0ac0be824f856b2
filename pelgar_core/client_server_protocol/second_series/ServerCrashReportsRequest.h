#pragma once

#include "Request.h"

namespace client_server_protocol {

// Asks for at most m_limit of the server's crash reports.
class ServerCrashReportsRequest : public Request {
    PELGAR_NETWORK_MESSAGE(ServerCrashReportsRequest)

    ServerCrashReportsRequest();

    qint32 limit() const { return m_limit; }

private:
    qint32 m_limit = 0;
};

} // namespace client_server_protocol

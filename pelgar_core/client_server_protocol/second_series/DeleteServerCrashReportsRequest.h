#pragma once

#include "Request.h"

namespace client_server_protocol {

// Deletes the server's crash reports.
class DeleteServerCrashReportsRequest : public Request {
    PELGAR_NETWORK_MESSAGE(DeleteServerCrashReportsRequest)

    DeleteServerCrashReportsRequest();
};

} // namespace client_server_protocol

#pragma once

#include "Request.h"

namespace client_server_protocol {

// Asks for the stored directory server options.
class DirectoryServerOptionsRequest : public Request {
    PELGAR_NETWORK_MESSAGE(DirectoryServerOptionsRequest)

    DirectoryServerOptionsRequest();
};

} // namespace client_server_protocol

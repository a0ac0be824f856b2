#pragma once

#include "Response.h"

namespace client_server_protocol {

// The outcome of an import of user accounts.
class ImportUsersResponse : public Response {
    PELGAR_NETWORK_MESSAGE(ImportUsersResponse)

    ImportUsersResponse();
    ImportUsersResponse(qint32 requestId, const ResponseError& error);
};

} // namespace client_server_protocol

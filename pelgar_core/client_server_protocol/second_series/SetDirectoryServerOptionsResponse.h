/*
 * Declares an answer without fields or accessors of its own; its result is read through the
 * Response base.
 */
#pragma once

#include "Response.h"

namespace client_server_protocol {

// The answer to SetDirectoryServerOptionsRequest.
class SetDirectoryServerOptionsResponse : public Response {
    PELGAR_NETWORK_MESSAGE(SetDirectoryServerOptionsResponse)

    SetDirectoryServerOptionsResponse();
    SetDirectoryServerOptionsResponse(qint32 requestId, const ResponseError& error);
};

} // namespace client_server_protocol

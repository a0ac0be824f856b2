/*
 * Declares an answer that adds no data to Response.
 */
#pragma once

#include "Response.h"

namespace client_server_protocol {

// The answer to DeleteServerCrashReportsRequest.
class DeleteServerCrashReportsResponse : public Response {
    PELGAR_NETWORK_MESSAGE(DeleteServerCrashReportsResponse)

    DeleteServerCrashReportsResponse();
    // The error has no default, so the caller must state the outcome.
    DeleteServerCrashReportsResponse(qint32 requestId, const ResponseError& error);
};

} // namespace client_server_protocol

/*
 * Carries the directory server options back to the client as a Response. The full constructor
 * takes the request id and the error along with the options.
 */
#pragma once

#include "DirectoryServerOptions.h"
#include "Response.h"

namespace client_server_protocol {

// The stored directory server options, without the administrator password.
class DirectoryServerOptionsResponse : public Response {
    PELGAR_NETWORK_MESSAGE(DirectoryServerOptionsResponse)

    DirectoryServerOptionsResponse();
    DirectoryServerOptionsResponse(
        qint32 requestId, const ResponseError& error, const DirectoryServerOptions& directoryServerOptions);

    // The reference points into this response, so copy the options if they must outlive it.
    const DirectoryServerOptions& directoryServerOptions() const { return m_directoryServerOptions; }

private:
    DirectoryServerOptions m_directoryServerOptions;
};

} // namespace client_server_protocol

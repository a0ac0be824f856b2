#pragma once

#include "Response.h"

namespace client_server_protocol {

// Whether a further connection is now bound to the session it named. It carries no error
// item: an error response reaches the client as NoError with status UnknownError.
class InitConnectionResponse : public Response {
    PELGAR_NETWORK_MESSAGE(InitConnectionResponse)

    enum Status : qint8 {
        Success = 0,
        UserSessionNotFound = 1,
        UnknownError = 3,
    };

    InitConnectionResponse();
    InitConnectionResponse(qint32 requestId, const ResponseError& error);
    InitConnectionResponse(qint32 requestId, Status status);

    Status status() const { return m_status; }

private:
    Status m_status = UnknownError;
};

} // namespace client_server_protocol

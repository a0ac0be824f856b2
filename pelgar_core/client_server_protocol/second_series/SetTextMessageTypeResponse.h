/*
 * Declares an answer that holds no data beyond the request id and error of its base class.
 */
#pragma once

#include "Response.h"

namespace client_server_protocol {

// The answer to SetTextMessageTypeRequest.
class SetTextMessageTypeResponse : public Response {
    PELGAR_NETWORK_MESSAGE(SetTextMessageTypeResponse)

    SetTextMessageTypeResponse();
    SetTextMessageTypeResponse(qint32 requestId, const ResponseError& error);
};

} // namespace client_server_protocol

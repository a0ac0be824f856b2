/*
 * Declares an answer without fields of its own; what it reports is the error given to Response.
 */
#pragma once

#include "Response.h"

namespace client_server_protocol {

// The answer to SetTextMessagePriorityRequest.
class SetTextMessagePriorityResponse : public Response {
    PELGAR_NETWORK_MESSAGE(SetTextMessagePriorityResponse)

    SetTextMessagePriorityResponse();
    SetTextMessagePriorityResponse(qint32 requestId, const ResponseError& error);
};

} // namespace client_server_protocol

/*
 * Declares an answer that does not repeat the reaction; a request id and an error are all its
 * constructor takes.
 */
#pragma once

#include "Response.h"

namespace client_server_protocol {

// The answer to SetTextMessageUserReactionRequest.
class SetTextMessageUserReactionResponse : public Response {
    PELGAR_NETWORK_MESSAGE(SetTextMessageUserReactionResponse)

    SetTextMessageUserReactionResponse();
    SetTextMessageUserReactionResponse(qint32 requestId, const ResponseError& error);
};

} // namespace client_server_protocol

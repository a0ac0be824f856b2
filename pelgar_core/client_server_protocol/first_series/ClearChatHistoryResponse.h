#pragma once

#include "Response.h"

namespace client_server_protocol {

// The outcome of a clearing of a room's history.
class ClearChatHistoryResponse : public Response {
    PELGAR_NETWORK_MESSAGE(ClearChatHistoryResponse)

    ClearChatHistoryResponse();
    ClearChatHistoryResponse(qint32 requestId, const ResponseError& error);
};

} // namespace client_server_protocol

#pragma once

#include "Response.h"

namespace client_server_protocol {

// The outcome of a broadcast of a text message.
class BroadcastTextMessageResponse : public Response {
    PELGAR_NETWORK_MESSAGE(BroadcastTextMessageResponse)

    BroadcastTextMessageResponse();
    BroadcastTextMessageResponse(qint32 requestId, const ResponseError& error);
};

} // namespace client_server_protocol

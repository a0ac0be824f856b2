#pragma once

#include "Response.h"

namespace client_server_protocol {

// The outcome of a deletion of a text message.
class DeleteTextMessageResponse : public Response {
    PELGAR_NETWORK_MESSAGE(DeleteTextMessageResponse)

    DeleteTextMessageResponse();
    DeleteTextMessageResponse(qint32 requestId, const ResponseError& error);
};

} // namespace client_server_protocol

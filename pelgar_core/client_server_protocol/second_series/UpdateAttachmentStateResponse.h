#pragma once

#include "Response.h"

namespace client_server_protocol {

// The outcome of setting an attachment's state.
class UpdateAttachmentStateResponse : public Response {
    PELGAR_NETWORK_MESSAGE(UpdateAttachmentStateResponse)

    UpdateAttachmentStateResponse();
    UpdateAttachmentStateResponse(qint32 requestId, const ResponseError& error);
};

} // namespace client_server_protocol

#pragma once

#include "Response.h"

namespace client_server_protocol {

// The outcome of deleting an attachment.
class DeleteAttachmentResponse : public Response {
    PELGAR_NETWORK_MESSAGE(DeleteAttachmentResponse)

    DeleteAttachmentResponse();
    DeleteAttachmentResponse(qint32 requestId, const ResponseError& error);
};

} // namespace client_server_protocol

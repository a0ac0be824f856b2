#pragma once

#include "Response.h"

namespace client_server_protocol {

// The outcome of renaming an attachment.
class RenameAttachmentResponse : public Response {
    PELGAR_NETWORK_MESSAGE(RenameAttachmentResponse)

    RenameAttachmentResponse();
    RenameAttachmentResponse(qint32 requestId, const ResponseError& error);
};

} // namespace client_server_protocol

#pragma once

#include "Response.h"

namespace client_server_protocol {

// The outcome of setting an attachment's checksum.
class SetAttachmentFileChecksumResponse : public Response {
    PELGAR_NETWORK_MESSAGE(SetAttachmentFileChecksumResponse)

    SetAttachmentFileChecksumResponse();
    SetAttachmentFileChecksumResponse(qint32 requestId, const ResponseError& error);
};

} // namespace client_server_protocol

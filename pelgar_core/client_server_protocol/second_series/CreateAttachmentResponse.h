#pragma once

#include "Attachment.h"
#include "Response.h"

namespace client_server_protocol {

// The attachment record created, or the null record when none could be.
class CreateAttachmentResponse : public Response {
    PELGAR_NETWORK_MESSAGE(CreateAttachmentResponse)

    CreateAttachmentResponse();
    CreateAttachmentResponse(qint32 requestId, const Attachment& attachment);
    // A refusal: the error and the null record.
    CreateAttachmentResponse(qint32 requestId, const ResponseError& error);

    const Attachment& attachment() const { return m_attachment; }

private:
    Attachment m_attachment;
};

} // namespace client_server_protocol

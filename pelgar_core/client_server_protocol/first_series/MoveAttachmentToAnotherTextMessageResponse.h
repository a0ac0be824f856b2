#pragma once

#include "Response.h"

namespace client_server_protocol {

// The outcome of moving an attachment to another text message.
class MoveAttachmentToAnotherTextMessageResponse : public Response {
    PELGAR_NETWORK_MESSAGE(MoveAttachmentToAnotherTextMessageResponse)

    MoveAttachmentToAnotherTextMessageResponse();
    MoveAttachmentToAnotherTextMessageResponse(qint32 requestId, const ResponseError& error);
};

} // namespace client_server_protocol

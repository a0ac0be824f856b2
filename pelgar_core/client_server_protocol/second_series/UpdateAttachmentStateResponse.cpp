/*
 * Reports whether an attachment's state was set, using only the error held by the base.
 */
#include "UpdateAttachmentStateResponse.h"

#include "MessageFields.h"

namespace client_server_protocol {

UpdateAttachmentStateResponse::UpdateAttachmentStateResponse()
    : Response(kType)
{
}

UpdateAttachmentStateResponse::UpdateAttachmentStateResponse(qint32 requestId, const ResponseError& error)
    : Response(kType, requestId, error)
{
}

const MessageFields<UpdateAttachmentStateResponse>& UpdateAttachmentStateResponse::fields()
{
    using R = UpdateAttachmentStateResponse;
    // No options are passed, unlike in responses that turn the error item off: here the error is
    // the whole content.
    static const MessageFields<R> fields({});
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(UpdateAttachmentStateResponse)

} // namespace client_server_protocol

/*
 * Tells whether setting a checksum succeeded, using only the request id and error kept by
 * Response.
 */
#include "SetAttachmentFileChecksumResponse.h"

#include "MessageFields.h"

namespace client_server_protocol {

SetAttachmentFileChecksumResponse::SetAttachmentFileChecksumResponse()
    : Response(kType)
{
}

SetAttachmentFileChecksumResponse::SetAttachmentFileChecksumResponse(qint32 requestId, const ResponseError& error)
    : Response(kType, requestId, error)
{
}

const MessageFields<SetAttachmentFileChecksumResponse>& SetAttachmentFileChecksumResponse::fields()
{
    using R = SetAttachmentFileChecksumResponse;
    // An empty table still matters: the shared message methods work through fields(), even with no
    // items to add.
    static const MessageFields<R> fields({});
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SetAttachmentFileChecksumResponse)

} // namespace client_server_protocol

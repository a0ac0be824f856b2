/*
 * Describes the reply on a stored file's state: the attachment id, a presence flag and the stored
 * size. The flag and the size are separate fields, and nothing here checks that they agree.
 */
#include "AttachmentFileInfoResponse.h"

#include "MessageFields.h"

namespace client_server_protocol {

AttachmentFileInfoResponse::AttachmentFileInfoResponse()
    : Response(kType)
{
}

// There is no error parameter: the base gets an empty ResponseError, which matches the table's
// hasErrorItem = false below.
AttachmentFileInfoResponse::AttachmentFileInfoResponse(
    qint32 requestId, qint64 attachmentId, bool isFileExistOnServer, qint64 uploadedPartSize)
    : Response(kType, requestId, ResponseError())
    , m_attachmentId(attachmentId)
    , m_isFileExistOnServer(isFileExistOnServer)
    , m_uploadedPartSize(uploadedPartSize)
{
}

const MessageFields<AttachmentFileInfoResponse>& AttachmentFileInfoResponse::fields()
{
    using R = AttachmentFileInfoResponse;
    static const MessageFields<R> fields(
        {
            { &R::m_attachmentId, arg_item::Int64, "m_attachmentId" },
            { &R::m_isFileExistOnServer, arg_item::Bool, "m_isFileExistOnServer" },
            { &R::m_uploadedPartSize, arg_item::Int64, "m_uploadedPartSize" },
        },
        { .hasErrorItem = false });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(AttachmentFileInfoResponse)

} // namespace client_server_protocol

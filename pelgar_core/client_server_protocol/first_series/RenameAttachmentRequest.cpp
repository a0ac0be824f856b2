/*
 * Carries an attachment id and the new file name in a field table that serves the macro's reader
 * and writers.
 */
#include "RenameAttachmentRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

RenameAttachmentRequest::RenameAttachmentRequest()
    : Request(kType)
{
}

RenameAttachmentRequest::RenameAttachmentRequest(
    qint32 requestId, qint64 attachmentId, const QString& attachmentFileName)
    : Request(kType, requestId)
    , m_attachmentId(attachmentId)
    , m_attachmentFileName(attachmentFileName)
{
}

const MessageFields<RenameAttachmentRequest>& RenameAttachmentRequest::fields()
{
    using R = RenameAttachmentRequest;
    // The id precedes the name in the message. Printing shows both but not the request id, which
    // the flag suppresses.
    static const MessageFields<R> fields(
        {
            { &R::m_attachmentId, arg_item::Int64, "m_attachmentId" },
            { &R::m_attachmentFileName, arg_item::String, "m_attachmentFileName" },
        },
        { .printsRequestId = false });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(RenameAttachmentRequest)

} // namespace client_server_protocol

/*
 * Carries the attachment to move and the text message that is to receive it, as two ids in a field
 * table shared by reader and writers.
 */
#include "MoveAttachmentToAnotherTextMessageRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

MoveAttachmentToAnotherTextMessageRequest::MoveAttachmentToAnotherTextMessageRequest()
    : Request(kType)
{
}

// Both ids have the same type, so exchanged arguments compile without complaint.
MoveAttachmentToAnotherTextMessageRequest::MoveAttachmentToAnotherTextMessageRequest(
    qint32 requestId, qint64 attachmentIdToBeMoved, qint64 textMessageIdToMoveInto)
    : Request(kType, requestId)
    , m_attachmentIdToBeMoved(attachmentIdToBeMoved)
    , m_textMessageIdToMoveInto(textMessageIdToMoveInto)
{
}

const MessageFields<MoveAttachmentToAnotherTextMessageRequest>& MoveAttachmentToAnotherTextMessageRequest::fields()
{
    using R = MoveAttachmentToAnotherTextMessageRequest;
    // The attachment id comes first: request 7 moving attachment 12 into text message 30 travels
    // as 7, 12, 30. The printed text leaves out the 7.
    static const MessageFields<R> fields(
        {
            { &R::m_attachmentIdToBeMoved, arg_item::Int64, "m_attachmentIdToBeMoved" },
            { &R::m_textMessageIdToMoveInto, arg_item::Int64, "m_textMessageIdToMoveInto" },
        },
        { .printsRequestId = false });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(MoveAttachmentToAnotherTextMessageRequest)

} // namespace client_server_protocol

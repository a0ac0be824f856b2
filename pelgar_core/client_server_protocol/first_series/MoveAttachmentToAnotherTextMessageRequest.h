/*
 * Holds the two ids of a move; the text message that holds the attachment now is not part of the
 * request.
 */
#pragma once

#include "Request.h"

namespace client_server_protocol {

// Moves an attachment from its text message to another one.
class MoveAttachmentToAnotherTextMessageRequest : public Request {
    PELGAR_NETWORK_MESSAGE(MoveAttachmentToAnotherTextMessageRequest)

    MoveAttachmentToAnotherTextMessageRequest();
    MoveAttachmentToAnotherTextMessageRequest(
        qint32 requestId, qint64 attachmentIdToBeMoved, qint64 textMessageIdToMoveInto);

    qint64 attachmentIdToBeMoved() const { return m_attachmentIdToBeMoved; }
    qint64 textMessageIdToMoveInto() const { return m_textMessageIdToMoveInto; }

private:
    // Both ids stay 0 in a default-constructed request, until reading fills them in.
    qint64 m_attachmentIdToBeMoved = 0;
    qint64 m_textMessageIdToMoveInto = 0;
};

} // namespace client_server_protocol

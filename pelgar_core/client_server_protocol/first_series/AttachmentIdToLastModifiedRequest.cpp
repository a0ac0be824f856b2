/*
 * Pairs a room id with a range of attachment ids and describes both in one table, the room first.
 */
#include "AttachmentIdToLastModifiedRequest.h"

#include "MessageFields.h"
#include "MessageItems.h"

namespace client_server_protocol {

AttachmentIdToLastModifiedRequest::AttachmentIdToLastModifiedRequest()
    : Request(kType)
{
}

AttachmentIdToLastModifiedRequest::AttachmentIdToLastModifiedRequest(
    qint32 requestId, qint64 roomId, const EntityIdRange& attachmentIdRange)
    : Request(kType, requestId)
    , m_roomId(roomId)
    , m_attachmentIdRange(attachmentIdRange)
{
}

const MessageFields<AttachmentIdToLastModifiedRequest>& AttachmentIdToLastModifiedRequest::fields()
{
    using R = AttachmentIdToLastModifiedRequest;
    using client_server_protocol_impl::entityIdRangeItems;
    // The range is a single entry here, but its layout comes from the shared entityIdRangeItems,
    // so a change to that layout reaches the other messages that use it too.
    static const MessageFields<R> fields({
        { &R::m_roomId, arg_item::Int64, "m_roomId" },
        { &R::m_attachmentIdRange, entityIdRangeItems, "m_attachmentIdRange.toString()" },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(AttachmentIdToLastModifiedRequest)

} // namespace client_server_protocol

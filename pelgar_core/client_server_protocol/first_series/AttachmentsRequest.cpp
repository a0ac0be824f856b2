/*
 * Carries a list of attachment ids packed into one item, not one item for each id.
 */
#include "AttachmentsRequest.h"

#include "MessageFields.h"
#include "TextMessageFetchItems.h"

namespace client_server_protocol {

AttachmentsRequest::AttachmentsRequest()
    : Request(kType)
{
}

AttachmentsRequest::AttachmentsRequest(qint32 requestId, const QList<qint64>& attachmentIds)
    : Request(kType, requestId)
    , m_attachmentIds(attachmentIds)
{
}

const MessageFields<AttachmentsRequest>& AttachmentsRequest::fields()
{
    using R = AttachmentsRequest;
    // Only the count is printed. Ids given as 5, 3, 5 print as 3 here, but as 2 once read back as
    // 3, 5.
    static const MessageFields<R> fields({
        { &R::m_attachmentIds, client_server_protocol_impl::packedIdsItem, "m_attachmentIds.size()", field_text::size },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(AttachmentsRequest)

} // namespace client_server_protocol

/*
 * Describes a synchronisation reply that pairs attachment ids with their last-modification times
 * for one room. The requested id range goes back with the map, so a receiver can tell an id that
 * was covered but is absent from one that was not asked about.
 */
#include "AttachmentIdToLastModifiedResponse.h"

#include "CodecItems.h"
#include "MessageFields.h"
#include "MessageItems.h"
#include "NetworkMessageUtil.h"

namespace client_server_protocol {

AttachmentIdToLastModifiedResponse::AttachmentIdToLastModifiedResponse()
    : Response(kType)
{
}

// With a requested range of 10 to 20 and map keys 12 and 15, id 13 was covered by the request but
// has no entry.
AttachmentIdToLastModifiedResponse::AttachmentIdToLastModifiedResponse(qint32 requestId, qint64 roomId,
    const EntityIdRange& requestedAttachmentIdRange, const QMap<qint64, qint64>& attachmentIdToLastModifiedMap)
    : Response(kType, requestId, ResponseError())
    , m_roomId(roomId)
    , m_requestedAttachmentIdRange(requestedAttachmentIdRange)
    , m_attachmentIdToLastModifiedMap(attachmentIdToLastModifiedMap)
{
}

const MessageFields<AttachmentIdToLastModifiedResponse>& AttachmentIdToLastModifiedResponse::fields()
{
    using R = AttachmentIdToLastModifiedResponse;
    using client_server_protocol_impl::codecItem;
    using client_server_protocol_impl::entityIdRangeItems;
    using client_server_protocol_impl::idToLastModifiedText;
    using client_server_protocol_impl::NetworkMessageUtil;
    // The codec's second template argument repeats the member's type, so the two must change
    // together.
    static const MessageFields<R> fields(
        {
            { &R::m_roomId, arg_item::Int64, "m_roomId" },
            { &R::m_requestedAttachmentIdRange, entityIdRangeItems, "m_requestedAttachmentIdRange" },
            { &R::m_attachmentIdToLastModifiedMap, codecItem<NetworkMessageUtil, QMap<qint64, qint64>>,
                "m_attachmentIdToLastModifiedMap",
                field_text::by([](const QMap<qint64, qint64>& map) { return idToLastModifiedText(map); }) },
        },
        { .hasErrorItem = false });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(AttachmentIdToLastModifiedResponse)

} // namespace client_server_protocol

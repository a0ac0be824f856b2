/*
 * Describes the reply that lists a room's attachment pages as a room id and one page list, which
 * NetworkMessageUtil encodes as a single field.
 */
#include "AttachmentPagesResponse.h"

#include "CodecItems.h"
#include "MessageFields.h"
#include "NetworkMessageUtil.h"

namespace client_server_protocol {

AttachmentPagesResponse::AttachmentPagesResponse()
    : Response(kType)
{
}

// The constructor takes no error and gives the base an empty one.
AttachmentPagesResponse::AttachmentPagesResponse(qint32 requestId, qint64 roomId, const EntityPageList& attachmentPages)
    : Response(kType, requestId, ResponseError())
    , m_roomId(roomId)
    , m_attachmentPages(attachmentPages)
{
}

const MessageFields<AttachmentPagesResponse>& AttachmentPagesResponse::fields()
{
    using R = AttachmentPagesResponse;
    using client_server_protocol_impl::codecItem;
    using client_server_protocol_impl::NetworkMessageUtil;
    // Turning the error item back on would change the layout that peers expect from this message.
    static const MessageFields<R> fields(
        {
            { &R::m_roomId, arg_item::Int64, "m_roomId" },
            { &R::m_attachmentPages, codecItem<NetworkMessageUtil, EntityPageList>, "m_attachmentPages" },
        },
        { .hasErrorItem = false });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(AttachmentPagesResponse)

} // namespace client_server_protocol

/*
 * Carries the page list of one room, copied in by the constructor and described to the message
 * machinery by the table in fields(). Both the room id and the list are encoded through that
 * table.
 */
#include "TextMessagePagesResponse.h"

#include "CodecItems.h"
#include "MessageFields.h"
#include "NetworkMessageUtil.h"

namespace client_server_protocol {

TextMessagePagesResponse::TextMessagePagesResponse()
    : Response(kType)
{
}

TextMessagePagesResponse::TextMessagePagesResponse(
    qint32 requestId, qint64 roomId, const EntityPageList& textMessagePages)
    : Response(kType, requestId, ResponseError())
    , m_roomId(roomId)
    , m_textMessagePages(textMessagePages)
{
}

// Being a member, this can form pointers to the private fields. The labels are plain strings, so
// renaming a field does not update them.
const MessageFields<TextMessagePagesResponse>& TextMessagePagesResponse::fields()
{
    using R = TextMessagePagesResponse;
    using client_server_protocol_impl::codecItem;
    using client_server_protocol_impl::NetworkMessageUtil;
    static const MessageFields<R> fields(
        {
            { &R::m_roomId, arg_item::Int64, "m_roomId" },
            { &R::m_textMessagePages, codecItem<NetworkMessageUtil, EntityPageList>, "m_textMessagePages" },
        },
        { .hasErrorItem = false });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(TextMessagePagesResponse)

} // namespace client_server_protocol
